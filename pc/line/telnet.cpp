// The telnet codec of a line with the telnet option: our offers at the start, the
// client's negotiation answered and stripped from what comes in.
#include "pc/line/line_impl.h"

namespace line_detail {

void tn_send(LINE_REC* l, uint8_t cmd, uint8_t opt) {
  if (l->B.LEN + 3 > kOutSize) line_flush(l);
  put_out(l, T_IAC);
  put_out(l, cmd);
  put_out(l, opt);
}

namespace {

bool tn_supported_us(uint8_t opt) { return opt == OPT_BINARY || opt == OPT_ECHO || opt == OPT_SGA; }
bool tn_supported_him(uint8_t opt) { return opt == OPT_BINARY || opt == OPT_SGA; }
// Answers one negotiation; only a change of state is answered, so two ends never loop.
void tn_negotiate(LINE_REC* l, uint8_t cmd, uint8_t opt) {
  bool known = opt < 4;
  switch (cmd) {
    case T_DO:
      if (known && tn_supported_us(opt)) {
        if (!l->TEL.US[opt]) {
          l->TEL.US[opt] = true;
          if (!l->TEL.US_REQ[opt]) tn_send(l, T_WILL, opt);
        }
        l->TEL.US_REQ[opt] = false;
      } else {
        tn_send(l, T_WONT, opt);
      }
      break;
    case T_DONT:
      if (known && l->TEL.US[opt]) {
        l->TEL.US[opt] = false;
        tn_send(l, T_WONT, opt);
      }
      if (known) l->TEL.US_REQ[opt] = false;
      break;
    case T_WILL:
      if (known && tn_supported_him(opt)) {
        if (!l->TEL.HIM[opt]) {
          l->TEL.HIM[opt] = true;
          if (!l->TEL.HIM_REQ[opt]) tn_send(l, T_DO, opt);
        }
        l->TEL.HIM_REQ[opt] = false;
      } else {
        tn_send(l, T_DONT, opt);   // the client's echo included: the door echoes
      }
      break;
    case T_WONT:
      if (known && l->TEL.HIM[opt]) {
        l->TEL.HIM[opt] = false;
        tn_send(l, T_DONT, opt);
      }
      if (known) l->TEL.HIM_REQ[opt] = false;
      break;
  }
}

}  // namespace

void tn_open(LINE_REC* l) {
  const uint8_t will[3] = {OPT_ECHO, OPT_SGA, OPT_BINARY};
  for (uint8_t o : will) {
    l->TEL.US_REQ[o] = true;
    tn_send(l, T_WILL, o);
  }
  const uint8_t doo[2] = {OPT_SGA, OPT_BINARY};
  for (uint8_t o : doo) {
    l->TEL.HIM_REQ[o] = true;
    tn_send(l, T_DO, o);
  }
}
// One wire byte through telnet; true with a data byte in OUT.
bool tn_in(LINE_REC* l, uint8_t b, uint8_t& out) {
  switch (l->TEL.STATE) {
    case TN_DATA:
      if (b == T_IAC) {
        l->TEL.STATE = TN_IAC;
        return false;
      }
      out = b;
      return true;
    case TN_IAC:
      l->TEL.STATE = TN_DATA;
      if (b == T_IAC) {
        out = b;
        return true;
      }
      l->TEL.SEEN = true;
      if (b >= T_WILL && b <= T_DONT) {
        l->TEL.CMD = b;
        l->TEL.STATE = TN_OPT;
      } else if (b == T_SB) {
        l->TEL.STATE = TN_SB;
      }
      return false;   // NOP, GA, AYT, ... and a stray SE are swallowed
    case TN_OPT:
      l->TEL.STATE = TN_DATA;
      tn_negotiate(l, l->TEL.CMD, b);
      return false;
    case TN_SB:
      if (b == T_IAC) l->TEL.STATE = TN_SB_IAC;
      return false;   // subnegotiations are skipped, whatever their length
    case TN_SB_IAC:
      if (b == T_SE || b == T_IAC) {
        l->TEL.STATE = b == T_SE ? TN_DATA : TN_SB;
        return false;
      }
      // A broken subnegotiation: take the byte as a command after IAC.
      l->TEL.STATE = TN_IAC;
      return tn_in(l, b, out);
  }
  return false;
}

}  // namespace line_detail
