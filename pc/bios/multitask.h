// The multitasker interfaces the support library looks for. This host answers as one with the
// TopView interface; its pause call is pc_yield.
#pragma once

#include "pc/cpu/regs.h"

// int 15h: AX=1022h TopView version (BX non-zero); AX=1000h pause (pc_yield); else CF, AH=86h.
void bios_int15(PC_REGS& r);
// int 21h fn E4h: DoubleDOS presence check; AL = 0 (not present).
void dos_int21_e4(PC_REGS& r);
// int FEh: DoubleDOS give-up-time; nothing here.
void pc_int_fe(PC_REGS& r);
