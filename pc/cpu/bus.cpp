// The I/O port bus: a short table searched in order (a PC has a handful of devices).
#include "pc/cpu/bus.h"

namespace {

constexpr int kMaxDevices = 8;
BUS_DEVICE g_devices[kMaxDevices];
int g_count = 0;

inline bool answers(const BUS_DEVICE& d, uint16_t port) {
  // A port below BASE gives a negative difference that wraps to a huge unsigned value, so one
  // comparison checks both ends: with BASE 3F8h and SIZE 8, 3F7h fails and 3FFh (offset 7) passes.
  return uint32_t(port - d.BASE) < d.SIZE;
}

}  // namespace

int bus_register(uint16_t base, uint16_t size, BUS_READ read, BUS_WRITE write, void* ctx) {
  if (g_count == kMaxDevices) return -1;
  g_devices[g_count] = BUS_DEVICE{base, size, read, write, ctx};
  // The number is the table index; entries are never removed, so it stays valid.
  return g_count++;
}

void bus_move(int id, uint16_t base, uint16_t size) {
  if (id < 0 || id >= g_count) return;
  // The slot is kept, so a moved device keeps its precedence where ranges overlap.
  g_devices[id].BASE = base;
  g_devices[id].SIZE = size;
}

const BUS_DEVICE* bus_find(uint16_t port) {
  for (int i = 0; i < g_count; ++i)
    if (answers(g_devices[i], port)) return &g_devices[i];
  return nullptr;
}

uint8_t bus_read(uint16_t port) {
  const BUS_DEVICE* d = bus_find(port);
  return d ? d->READ(d->CTX, uint16_t(port - d->BASE)) : 0xFF;
}

void bus_write(uint16_t port, uint8_t value) {
  if (const BUS_DEVICE* d = bus_find(port)) d->WRITE(d->CTX, uint16_t(port - d->BASE), value);
}
