// The machine's start and reset from one list of units.
#include "pc/dos/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc/bios/ports.h"
#include "pc/console/video.h"
#include "pc/serial/comports.h"

namespace {

// What a driver sees of the machine: the controller's mask, COM1's registers, the BIOS's COM
// table and the screen's first row.
std::string machine_view() {
  std::string s;
  s += std::to_string(pc_pic_imr()) + " ";
  for (uint16_t r = 1; r < 8; ++r) s += std::to_string(inportb(uint16_t(0x3F8 + r))) + " ";
  for (uint16_t o = 0; o < 8; o += 2) s += std::to_string(bda_read_word(o)) + " ";
  char row[VIDEO_COLS + 1];
  pc_video_row_text(0, row);
  return s + row;
}

// A reset after a driver changed everything gives the machine as at power-on, every time.
TEST(Machine, ResetPutsTheDevicesBackAsSwitchedOn) {
  reset_pc_state();
  std::string fresh = machine_view();
  EXPECT_EQ(pc_pic_imr(), 0xB8);
  EXPECT_EQ(inportb(0x3FB), 0x03);                 // 8 data bits, no parity, 1 stop bit
  EXPECT_EQ(bda_read_word(0), 0x3F8);
  outportb(PIC_IMR, 0x00);
  outportb(0x3FB, 0x83);
  outportb(0x3F9, 0x0F);
  outportb(0x3FC, 0x1F);
  outportb(0x3FF, 0x5A);
  bda_write_word(0, 0);
  pc_video_put_cell(0, 0, 'X', 0x1F);
  ASSERT_NE(machine_view(), fresh);
  reset_pc_state();
  EXPECT_EQ(machine_view(), fresh);
  reset_pc_state();                                // and again: nothing left over to undo
  EXPECT_EQ(machine_view(), fresh);
}

}  // namespace
