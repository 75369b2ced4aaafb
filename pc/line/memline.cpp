// The in-memory peer: the line tests type into and read from, with carrier, CTS and THR
// timing under their control. Its state is its own record around the line's.
#include "pc/line/line_impl.h"

#include <cassert>
#include <cstring>

namespace line_detail {

namespace {

struct MEM_LINE : LINE_REC {
  std::string IN;        // typed by the peer, not yet taken into RAW
  size_t POS = 0;
  std::string OUT;       // the peer's screen
  bool CARRIER = true, CTS = true, DSR = true, RI = false;
  bool HOLD = false;     // the peer takes bytes only as released
  int CREDIT = 0;
  int DTR_DROPS = 0;
};

MEM_LINE* peer(LINE_REC* l) {
  assert(l->OPS == &MEM_LINE_OPS && "not the in-memory peer");
  return static_cast<MEM_LINE*>(l);
}
const MEM_LINE* peer(const LINE_REC* l) {
  assert(l->OPS == &MEM_LINE_OPS && "not the in-memory peer");
  return static_cast<const MEM_LINE*>(l);
}

// The peer's typing into the raw buffer.
bool mem_refill(LINE_REC* l) {
  MEM_LINE* m = peer(l);
  size_t n = m->IN.size() - m->POS;
  if (n == 0) return false;
  if (n > size_t(kRawSize)) n = kRawSize;
  std::memcpy(l->RAW, m->IN.data() + m->POS, n);
  m->POS += n;
  if (m->POS == m->IN.size()) {
    m->IN.clear();
    m->POS = 0;
  }
  l->RAW_LEN = int(n);
  return true;
}

// The batch to the peer's screen, all of it.
void mem_flush(LINE_REC* l) {
  peer(l)->OUT.append(reinterpret_cast<const char*>(l->OBUF), size_t(l->B.LEN));
  l->BYTES += uint64_t(l->B.LEN);
  ++l->CALLS;
  l->B.LEN = 0;
}

// The peer's modem lines as the MSR's upper nibble.
uint8_t mem_modem_status(LINE_REC* l) {
  const MEM_LINE* m = peer(l);
  uint8_t v = 0;
  if (m->CTS) v |= 0x10;
  if (m->DSR) v |= 0x20;
  if (m->RI) v |= 0x40;
  if (m->CARRIER) v |= 0x80;
  return v;
}

void mem_set_modem(LINE_REC* l, bool, bool, bool drop) {
  if (drop) ++peer(l)->DTR_DROPS;
}
bool mem_is_modem(const LINE_REC*) { return true; }
void mem_drop_carrier(LINE_REC* l) { peer(l)->CARRIER = false; }
void mem_restore(LINE_REC*) {}
bool mem_held(const LINE_REC* l) { return peer(l)->HOLD; }
bool mem_may_send(const LINE_REC* l) { return !peer(l)->HOLD || peer(l)->CREDIT > 0; }
void mem_sending(LINE_REC* l) {
  if (peer(l)->HOLD) --peer(l)->CREDIT;
}
bool mem_more_in(const LINE_REC* l) { return peer(l)->POS < peer(l)->IN.size(); }
size_t mem_in_mark(const LINE_REC* l) { return peer(l)->POS; }
void mem_free(LINE_REC* l) { delete peer(l); }

}  // namespace

const LINE_OPS MEM_LINE_OPS = {mem_refill,   mem_flush,     mem_set_modem, mem_modem_status,
                               mem_is_modem, mem_drop_carrier, mem_restore, mem_held,
                               mem_may_send, mem_sending,   mem_more_in,   mem_in_mark,
                               mem_free};

}  // namespace line_detail

using namespace line_detail;

LINE_REC* mem_line_create(const LINE_OPTIONS& opt) {
  MEM_LINE* l = new MEM_LINE;
  l->KIND = LINE_MEMORY;
  l->OPS = &MEM_LINE_OPS;
  l->OPT = opt;
  start_common(l);
  return l;
}

void mem_line_send(LINE_REC* l, const void* bytes, size_t n) {
  peer(l)->IN.append(static_cast<const char*>(bytes), n);
  notify(l);
}

void mem_line_send(LINE_REC* l, const std::string& bytes) { mem_line_send(l, bytes.data(), bytes.size()); }

std::string mem_line_take(LINE_REC* l) {
  line_flush(l);
  std::string s;
  s.swap(peer(l)->OUT);
  return s;
}

size_t mem_line_unread(const LINE_REC* l) {
  return peer(l)->IN.size() - peer(l)->POS + size_t(l->RAW_LEN - l->RAW_POS);
}

void mem_line_set_carrier(LINE_REC* l, bool on) { peer(l)->CARRIER = on; notify(l); }
void mem_line_set_cts(LINE_REC* l, bool on) { peer(l)->CTS = on; notify(l); }
void mem_line_hold_thr(LINE_REC* l, bool hold) {
  peer(l)->HOLD = hold;
  peer(l)->CREDIT = 0;
  update_direct(l);
  notify(l);
}
void mem_line_release(LINE_REC* l, int chars) {
  peer(l)->CREDIT += chars;
  notify(l);
}
bool mem_line_dtr(const LINE_REC* l) { return l->DTR; }
bool mem_line_rts(const LINE_REC* l) { return l->RTS; }
int mem_line_dtr_drops(const LINE_REC* l) { return peer(l)->DTR_DROPS; }
void mem_line_inject_error(LINE_REC* l, uint8_t lsr_bits) { l->ERR_NEXT = lsr_bits; }
