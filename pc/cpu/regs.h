// The registers a software interrupt's handler reads and answers in.
#pragma once

#include <cstdint>

struct PC_REGS {
  uint16_t AX, BX, CX, DX;
  bool CF;
};
