// The I/O port bus: a table of devices, each answering a range of ports with its own read and
// write. The bus knows nothing of what a device is; a device knows nothing of the others.
#pragma once

#include <cstdint>

using BUS_READ = uint8_t (*)(void* ctx, uint16_t offset);
using BUS_WRITE = void (*)(void* ctx, uint16_t offset, uint8_t value);

struct BUS_DEVICE {
  uint16_t BASE;
  uint16_t SIZE;     // 0: answers no port (not placed)
  BUS_READ READ;
  BUS_WRITE WRITE;
  void* CTX;
};

// Puts a device on the bus and gives its number. Where two overlap, the one registered first
// answers. A full table (more than a PC has) gives -1.
int bus_register(uint16_t base, uint16_t size, BUS_READ read, BUS_WRITE write, void* ctx);
// Moves device ID to BASE (SIZE 0 takes it off every port).
void bus_move(int id, uint16_t base, uint16_t size);
// The device answering PORT, or null.
const BUS_DEVICE* bus_find(uint16_t port);
// IN / OUT through the table: a port nobody answers reads FFh and ignores writes.
uint8_t bus_read(uint16_t port);
void bus_write(uint16_t port, uint8_t value);
