// The BIOS keyboard buffer: a ring of 15 keys, filled by the sysop's terminal (or tests).
#include "pc/console/keyboard.h"

#include "pc/time/idle.h"

namespace {
// One slot more than it holds, as the BIOS ring at 40:1Eh did (head == tail: empty).
constexpr int RING = KEYBOARD_BUFFER_KEYS + 1;
uint16_t g_ring[RING];
int g_head = 0, g_tail = 0;
PC_KEYBOARD_REFILL_FN g_refill = nullptr;

void refill() {
  if (g_refill) g_refill();
}
}  // namespace

void INIT_KEYBOARD() { g_head = g_tail = 0; }

int pc_keyboard_count() { return (g_tail - g_head + RING) % RING; }
int pc_keyboard_room() { return KEYBOARD_BUFFER_KEYS - pc_keyboard_count(); }

bool pc_keyboard_push(uint8_t ch, uint8_t scan) {
  if (pc_keyboard_room() == 0) return false;
  g_ring[g_tail] = uint16_t(scan << 8 | ch);
  g_tail = (g_tail + 1) % RING;
  return true;
}

void pc_keyboard_set_refill(PC_KEYBOARD_REFILL_FN fn) { g_refill = fn; }

bool bios_keyboard_peek(uint16_t* ax) {
  refill();
  // the backend is asked again only when the look at the inputs may have brought it something
  if (g_head == g_tail && pc_peek_inputs()) refill();
  if (g_head == g_tail) return false;
  if (ax) *ax = g_ring[g_head];
  return true;
}

uint16_t bios_keyboard_read() {
  refill();
  while (g_head == g_tail) {
    pc_poll_inputs();
    refill();
    if (g_head != g_tail) break;
    pc_yield();
  }
  uint16_t k = g_ring[g_head];
  g_head = (g_head + 1) % RING;
  return k;
}
