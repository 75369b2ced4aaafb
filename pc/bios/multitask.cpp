// The multitasker interfaces: this host offers the TopView interface, pausing by yielding.
#include "pc/bios/multitask.h"

#include "pc/time/idle.h"

void bios_int15(PC_REGS& r) {
  r.CF = false;
  if (r.AX == 0x1022) {
    r.BX = 0x0102;   // interface version 1.02: non-zero means present
  } else if (r.AX == 0x1000) {
    pc_yield();
  } else {
    r.AX = uint16_t((r.AX & 0x00FF) | 0x8600);   // function not supported
    r.CF = true;
  }
}

// DOS answers an unknown function with AL = 0; DoubleDOS would answer 1 or 2.
void dos_int21_e4(PC_REGS& r) { r.AX = uint16_t(r.AX & 0xFF00); }

void pc_int_fe(PC_REGS&) {}
