// Port I/O through the bus, the safe points, and the BIOS data area's serial table.
#include "pc/bios/ports.h"

#include <cstring>

#include "pc/cpu/bus.h"

namespace pc_ports_detail {
// The serial table as the BIOS left it: COM1..COM4 at their standard bases.
uint8_t BDA[256] = {0xF8, 0x03, 0xF8, 0x02, 0xE8, 0x03, 0xE8, 0x02};
}  // namespace pc_ports_detail

namespace {

uint8_t (&g_bda)[256] = pc_ports_detail::BDA;
bool g_on_bus = false;
// The device on line N that pc_irq_line stands for: a source no UART uses.
constexpr int kOtherDevice = 7;

// The controller and the UARTs take their places on the bus at the first access.
inline void on_bus() {
  if (__builtin_expect(g_on_bus, 1)) return;
  g_on_bus = true;
  bus_register(PIC_CMD, 2, pic_port_read, pic_port_write, nullptr);
  if (!com_ports_wired()) com_ports_rewire(nullptr);
}

void serial_table_changed() {
  uint16_t bases[UART_COUNT];
  for (int n = 0; n < UART_COUNT; ++n) bases[n] = bda_read_word(uint16_t(2 * n));
  on_bus();
  com_ports_rewire(bases);
}

}  // namespace

void pc_safe_point() {
  do com_settle();   // a handler may leave a UART holding its line
  while (pic_deliver_one());
}

void pc_irq_line(int n, bool level) {
  if (n < 0 || n > 7) return;
  com_settle();
  irq_set(irq_handle(n, kOtherDevice), level);
}

uint8_t pc_pic_irr() { return com_view_irr(pic_irr()); }
uint8_t pc_pic_levels() { return com_view_levels(pic_levels()); }

uint8_t pc_inportb_full(uint16_t port) {
  com_settle();
  on_bus();
  uint8_t v = bus_read(port);
  if (pic_due()) pc_safe_point();
  return v;
}

void pc_outportb_full(uint16_t port, uint8_t value) {
  com_settle();
  on_bus();
  bus_write(port, value);
  if (pic_due()) pc_safe_point();
}

void bda_write_word(uint16_t offset, uint16_t value) {
  if (offset > 254) return;
  g_bda[offset] = uint8_t(value);
  g_bda[offset + 1] = uint8_t(value >> 8);
  if (offset < 8) serial_table_changed();
}

void INIT_PORTS() {
  INIT_PIC();
  com_ports_lines_reset();
  std::memset(g_bda, 0, sizeof g_bda);
  for (int n = 0; n < UART_COUNT; ++n) {
    g_bda[2 * n] = uint8_t(COM_STD_BASE[n]);
    g_bda[2 * n + 1] = uint8_t(COM_STD_BASE[n] >> 8);
  }
  serial_table_changed();
}
