// The handshake and name-line scanners: whole or a byte at a time, they take exactly their
// own bytes and leave the caller's first keys on the socket.
#include "server/rlogin.h"

#include <gtest/gtest.h>

namespace {

struct Fed {
  SCAN result = SCAN::MORE;
  size_t taken = 0;  // bytes consumed
};

// Feeds INPUT as a socket delivers it, in pieces of STEP bytes (0: all at once), taking only
// what the scanner wants, until it is done, bad or the input has run out.
template <class State, class Wants, class Take>
Fed feed(State& st, std::string_view input, size_t step, Wants wants, Take take) {
  Fed f;
  size_t arrived = 0;
  while (f.result == SCAN::MORE && f.taken < input.size()) {
    arrived = step == 0 ? input.size() : std::min(input.size(), arrived + step);
    if (arrived <= f.taken) arrived = f.taken + 1;
    std::string_view avail = input.substr(f.taken, arrived - f.taken);
    size_t n = wants(st, avail);
    EXPECT_LE(n, avail.size());
    f.result = take(st, avail.substr(0, n));
    f.taken += n;
  }
  return f;
}

Fed feed_rlogin(RLOGIN_HANDSHAKE& h, std::string_view input, size_t step) {
  return feed(h, input, step, RLOGIN_WANTS, RLOGIN_TAKE);
}

const std::string kHandshake("\0[SYN]Kim Parker\0secret-1\0ansi-bbs/38400\0", 41);

TEST(RloginHandshake, ItsFieldsAndNotOneByteMore) {
  for (size_t step : {0, 1, 3, 7}) {
    SCOPED_TRACE(step);
    RLOGIN_HANDSHAKE h;
    Fed f = feed_rlogin(h, kHandshake + "42\r", step);
    EXPECT_EQ(f.result, SCAN::DONE);
    EXPECT_EQ(f.taken, kHandshake.size());  // the keys typed after it stay for the door
    EXPECT_EQ(h.client_user, "[SYN]Kim Parker");
    EXPECT_EQ(h.server_user, "secret-1");
    EXPECT_EQ(h.terminal, "ansi-bbs/38400");
  }
}

TEST(RloginHandshake, MalformedOnesAreBadAndUnfinishedOnesWait) {
  struct Case {
    std::string input;
    SCAN result;
    std::string error;
  } cases[] = {
      {"GET / HTTP/1.0\r\n", SCAN::BAD, "not an rlogin handshake (no leading zero byte)"},
      {std::string("\0\0secret\0ansi\0", 14), SCAN::BAD, "empty client user"},
      {std::string(1, '\0') + std::string(RLOGIN_MAX_HANDSHAKE, 'x'), SCAN::BAD, "handshake longer than 1024 bytes"},
      {std::string("\0[SYN]Kim\0secret", 16), SCAN::MORE, ""},
      {std::string("\0[SYN]Kim\0\0\0", 12), SCAN::DONE, ""},  // no secret: the caller refuses it, not the scanner
  };
  for (const Case& c : cases)
    for (size_t step : {0, 1}) {
      SCOPED_TRACE(c.input.substr(0, 20));
      RLOGIN_HANDSHAKE h;
      Fed f = feed_rlogin(h, c.input, step);
      EXPECT_EQ(f.result, c.result);
      EXPECT_EQ(h.error, c.error);
      EXPECT_LE(h.bytes.size(), RLOGIN_MAX_HANDSHAKE + 1);
    }
}

TEST(RloginHandshake, TheClientUserNamesTheBoardInBrackets) {
  struct Case {
    const char* field;
    bool ok;
    const char* tag;
    const char* name;
  } cases[] = {
      {"[SYN]Kim Parker", true, "SYN", "Kim Parker"},
      {"[syn]Kim", true, "syn", "Kim"},
      {"[SYN]", true, "SYN", ""},  // no name: the name's own check refuses it
      {"[]Kim", false, "", ""},
      {"Kim", false, "", ""},
      {"[SYN Kim", false, "", ""},
      {"[A]]B", true, "A", "]B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::string tag, name;
    EXPECT_EQ(SPLIT_CLIENT_USER(c.field, tag, name), c.ok);
    if (c.ok) {
      EXPECT_EQ(tag, c.tag);
      EXPECT_EQ(name, c.name);
    }
  }
}

TEST(TelnetNameLine, TheLineWithoutTelnetCommandsAndItsEndTakenWhole) {
  struct Case {
    std::string input;
    SCAN result;
    std::string name;
    size_t taken;
  } cases[] = {
      {"Kim\r\nx", SCAN::DONE, "Kim", 5},
      {std::string("Kim\r\0x", 6), SCAN::DONE, "Kim", 5},
      {"Kim\nx", SCAN::DONE, "Kim", 4},
      {std::string("\xff\xfb\x18\xff\xfa\x18\x00xterm\xff\xf0Kim\r\n", 19), SCAN::DONE, "Kim", 19},
      {"\xff\xff" "A\r\n", SCAN::DONE, "\xff" "A", 5},
      {"Kix\bm\r\n", SCAN::DONE, "Kim", 7},
      {"Kim", SCAN::MORE, "Kim", 3},
      {std::string(TELNET_MAX_NAME_LINE, 'a'), SCAN::BAD, std::string(TELNET_MAX_NAME_LINE, 'a'), TELNET_MAX_NAME_LINE},
  };
  for (const Case& c : cases)
    for (size_t step : {0, 1}) {
      SCOPED_TRACE(c.input);
      TELNET_NAME_LINE t;
      Fed f = feed(t, c.input, step, TELNET_WANTS, TELNET_TAKE);
      EXPECT_EQ(f.result, c.result);
      EXPECT_EQ(t.name, c.name);
      // A CR whose LF has not come yet ends the line by itself.
      if (!(step == 1 && c.input.find('\r') != std::string::npos)) {
        EXPECT_EQ(f.taken, c.taken);
      }
    }
}

}  // namespace
