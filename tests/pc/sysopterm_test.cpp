// The sysop's terminal: key decoding, code page 437, drawing, and the backend on a pty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/console/ansicon.h"
#include "pc/console/keyboard.h"
#include "pc/line/line.h"
#include "pc/host/cp437.h"
#include "pc/console/keydecoder.h"
#include "pc/console/screenrender.h"
#include "pc/console/sysopterm.h"
#include "pc/console/video.h"

namespace {

using KEYS = std::vector<std::pair<int, int>>;   // (character, scan code)

// Feeds all the bytes to a new decoder in one call. The timeout's keys go into the array behind
// those of the feed. Without the timeout, a sequence still waiting at the end shows up as missing
// keys.
KEYS decode(const std::string& bytes, bool then_timeout = false) {
  KEY_DECODER d;
  key_decoder_init(d);
  DECODED_KEY out[256];
  int n = key_decoder_feed(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, 256);
  if (then_timeout) n += key_decoder_timeout(d, out + n, 256 - n);
  KEYS k;
  for (int i = 0; i < n; ++i) k.push_back({out[i].CH, out[i].SCAN});
  return k;
}

// A character of 0 marks a key known by its scan code alone; a scan code of 0 marks a glyph that
// came as UTF-8. The modifier picks the function key's block: F1 is 59, with Shift (;2) 84, with
// Ctrl (;5) 94, with Alt (;3) 104. Literals such as "\x1b" "f" are split because a hex escape
// would otherwise take the f as another digit.
TEST(KeyDecoder, TerminalSequencesBecomeBiosKeys) {
  struct {
    const char* name;
    std::string bytes;
    KEYS keys;
  } cases[] = {
      {"letters and digits", "aZ5", {{'a', 0x1E}, {'Z', 0x2C}, {'5', 0x06}}},
      {"Enter, Backspace (DEL and BS), Tab", "\r\x7f\b\t", {{13, 0x1C}, {8, 0x0E}, {8, 0x0E}, {9, 0x0F}}},
      {"Ctrl-C and Ctrl-K are keys", "\x03\x0b", {{3, 0x2E}, {11, 0x25}}},
      {"F1-F4 as ESC O P..S", "\x1bOP\x1bOQ\x1bOR\x1bOS", {{0, 59}, {0, 60}, {0, 61}, {0, 62}}},
      {"F1-F5 as ESC [ 11..15 ~", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {{0, 59}, {0, 60}, {0, 61}, {0, 62}, {0, 63}}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {{0, 64}, {0, 65}, {0, 66}, {0, 67}, {0, 68}}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {{0, 59}, {0, 60}, {0, 61}, {0, 62}, {0, 63}}},
      {"xterm Shift-F1 and Shift-F4", "\x1b[1;2P\x1b[1;2S", {{0, 84}, {0, 87}}},
      {"xterm Shift-F5 and Shift-F10", "\x1b[15;2~\x1b[21;2~", {{0, 88}, {0, 93}}},
      {"Ctrl-F1 and Ctrl-F10", "\x1b[1;5P\x1b[21;5~", {{0, 94}, {0, 103}}},
      {"Alt-F1 and Alt-F10", "\x1b[1;3P\x1b[21;3~", {{0, 104}, {0, 113}}},
      {"Linux console and rxvt Shift-F3..F10", "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
       {{0, 86}, {0, 87}, {0, 88}, {0, 89}, {0, 90}, {0, 91}, {0, 92}, {0, 93}}},
      {"rxvt Shift-F5 and Ctrl-F2", "\x1b[15$\x1b[12^", {{0, 88}, {0, 95}}},
      {"old style ESC O 2 P", "\x1bO2P", {{0, 84}}},
      {"F11, F12", "\x1b[23~\x1b[24~", {{0, 0x85}, {0, 0x86}}},
      {"arrows, both modes", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD", {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}, {0, 0x48}, {0, 0x4B}}},
      {"Home and End, four spellings", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {{0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}, {0, 0x47}, {0, 0x4F}}},
      {"Ins, Del, PgUp, PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {{0, 0x52}, {0, 0x53}, {0, 0x49}, {0, 0x51}}},
      {"Ctrl-arrows and Ctrl-PgUp", "\x1b[1;5D\x1b[1;5C\x1b[5;5~", {{0, 0x73}, {0, 0x74}, {0, 0x84}}},
      {"Alt-letters", "\x1bx\x1bX\x1bi\x1bp\x1b" "f\x1bn\x1bm\x1b" "b", {{0, 45}, {0, 45}, {0, 23}, {0, 25}, {0, 33}, {0, 49}, {0, 50}, {0, 48}}},
      {"Alt-digits", "\x1b" "1\x1b" "0", {{0, 0x78}, {0, 0x81}}},
      {"Alt-O then a plain byte", "\x1bO!", {{0, 0x18}, {'!', 0x02}}},
      {"Esc Esc then a key", "\x1b\x1b[A", {{27, 1}, {0, 0x48}}},
      {"Esc before a blank is Esc, then the blank", "\x1b ", {{27, 1}, {' ', 0x39}}},
      {"Shift-Tab", "\x1b[Z", {{0, 0x0F}}},
      {"unknown sequences vanish", "\x1b[200~x\x1b[?1;2cy\x1b[99~z\x1bOEq\x1b[E", {{'x', 0x2D}, {'y', 0x15}, {'z', 0x2C}, {'q', 0x10}}},
      {"UTF-8 with a code page 437 glyph", "\xc3\xa9\xe2\x94\x82\xc2\xbd", {{0x82, 0}, {0xB3, 0}, {0xAB, 0}}},
      {"UTF-8 without one is dropped", "\xe2\x82\xac" "a", {{'a', 0x1E}}},
      {"broken UTF-8 is dropped", "\x80\xc3(", {{'(', 0x0A}}},
  };
  // No timeout is asked for, so each case must be settled by its last byte, without any waiting.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

// The same bytes 23~ and 24~ mean different keys on the two terminals, so the decoder has to be
// told which one it serves. With the modifier written out (23;2~) there is no doubt, and both give
// 0x87.
TEST(KeyDecoder, TheLinuxConsolesShiftF1AndF2AreXtermsF11AndF12) {
  const std::string bytes = "\x1b[23~\x1b[24~\x1b[23;2~";
  for (bool linux_console : {false, true}) {
    SCOPED_TRACE(linux_console);
    KEY_DECODER d;
    key_decoder_init(d, linux_console);
    DECODED_KEY out[8];
    int n = key_decoder_feed(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, 8);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[0].SCAN, linux_console ? 84 : 0x85);
    EXPECT_EQ(out[1].SCAN, linux_console ? 85 : 0x86);
    EXPECT_EQ(out[2].SCAN, 0x87);          // xterm's Shift-F11 either way
  }
}

// Each input goes through two new decoders, one without the timeout and one with it, so "after"
// repeats the keys of "before". ESC and one more character end as an Alt key, while the longer
// "ESC [ 1 ;" falls apart into Esc and its plain characters. A cut UTF-8 character yields nothing,
// which leaves only the 'a'.
TEST(KeyDecoder, LoneEscAndCutSequencesWaitForTheTimeout) {
  struct {
    std::string bytes;
    KEYS before, after;
  } cases[] = {
      {"\x1b", {}, {{27, 1}}},
      {"\x1b[", {}, {{0, 0x1A}}},        // Alt-[
      {"\x1bO", {}, {{0, 0x18}}},        // Alt-O
      {"\x1b[1;", {}, {{27, 1}, {'[', 0x1A}, {'1', 0x02}, {';', 0x27}}},
      {"a\xe2\x94", {{'a', 0x1E}}, {{'a', 0x1E}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(decode(c.bytes), c.before);
    EXPECT_EQ(decode(c.bytes, true), c.after);
  }
}

TEST(KeyDecoder, SequencesSplitOverReadsComeTogether) {
  KEY_DECODER d;
  key_decoder_init(d);
  DECODED_KEY out[8];
  const std::string parts[] = {"\x1b", "[1", ";2", "P", "\xe2", "\x94", "\x8c"};
  std::vector<std::pair<int, int>> got;
  for (const auto& p : parts) {
    int n = key_decoder_feed(d, reinterpret_cast<const uint8_t*>(p.data()), p.size(), out, 8);
    for (int i = 0; i < n; ++i) got.push_back({out[i].CH, out[i].SCAN});
    // p refers to the array's own element, so its address tells which part this is. Parts 3 ("P")
    // and 6 (the last UTF-8 byte) complete a key; after each of the others the decoder must still
    // be waiting. The bytes E2 94 8C make U+250C, which is 0xDA in code page 437.
    if (&p != &parts[3] && &p != &parts[6]) {
      EXPECT_TRUE(key_decoder_pending(d));
    }
  }
  EXPECT_EQ(got, (KEYS{{0, 84}, {0xDA, 0}}));
  EXPECT_FALSE(key_decoder_pending(d));
}

TEST(KeyDecoder, StopsTakingBytesWhenTheOutputIsFull) {
  KEY_DECODER d;
  key_decoder_init(d);
  DECODED_KEY out[4];
  const std::string typed = "abcdefgh";
  size_t used = 0;
  int n = key_decoder_feed(d, reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), out, 4, &used);
  // The exact number of keys that fit in four places is left open. What matters is that used
  // matches it, one byte for each letter here, so that a caller can feed the rest from that point
  // without losing or repeating a key.
  EXPECT_GE(n, 2);
  EXPECT_EQ(used, size_t(n));        // nothing taken that was not delivered
  EXPECT_EQ(out[0].CH, 'a');
  EXPECT_EQ(out[n - 1].CH, 'a' + n - 1);
}

TEST(CodePage437, GlyphsAndTheWayBack) {
  struct {
    uint8_t ch;
    const char* utf8;
  } cases[] = {
      {'A', "A"}, {0, " "}, {1, "\u263A"}, {27, "\u2190"}, {127, "\u2302"},
      {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xDA, "\u250C"}, {0xBF, "\u2510"}, {0xC0, "\u2514"},
      {0xD9, "\u2518"}, {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBA, "\u2551"}, {0xDB, "\u2588"},
      {0xB0, "\u2591"}, {0x82, "\u00E9"}, {0x9C, "\u00A3"}, {0xE1, "\u00DF"}, {0xE3, "\u03C0"},
      {0xF8, "\u00B0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_STREQ(cp437_to_utf8(c.ch), c.utf8) << int(c.ch);

  // Every upper glyph is distinct and comes back to its own code.
  for (int i = 128; i < 256; ++i) {
    const uint8_t* u = reinterpret_cast<const uint8_t*>(cp437_to_utf8(uint8_t(i)));
    // The upper half's glyphs take two or three bytes in UTF-8, and the first byte tells which.
    // For 0x82, C3 A9 gives 3 << 6 | 0x29 = 0xE9; for 0xB3, E2 94 82 gives 0x2502.
    uint32_t cp = u[0] < 0xE0 ? ((u[0] & 0x1F) << 6 | (u[1] & 0x3F))
                              : ((u[0] & 0x0F) << 12 | (u[1] & 0x3F) << 6 | (u[2] & 0x3F));
    // Coming back to i also proves the glyphs distinct: if two codes shared a glyph, one of them
    // would get the other's number.
    EXPECT_EQ(unicode_to_cp437(cp), i) << i;
  }
  EXPECT_EQ(unicode_to_cp437('q'), 'q');
  EXPECT_EQ(unicode_to_cp437(0x20AC), -1);      // the euro sign has no place in 437
  EXPECT_EQ(unicode_to_cp437(0x03B2), 0xE1);    // beta typed for the sharp s glyph
}

class RenderTest : public ::testing::Test {
 protected:
  // DOS_ROWS is unset before INIT_VIDEO so that a value from the environment cannot change the 25
  // rows the tests count on. The new shadow knows nothing of the screen, which makes each test's
  // first render a full one.
  void SetUp() override {
    unsetenv("DOS_ROWS");
    INIT_VIDEO();
    INIT_ANSICON();
    screen_shadow_init(shadow);
  }
  SCREEN_SHADOW shadow;
};

TEST_F(RenderTest, FirstDrawIsFullThenOnlyChanges) {
  std::string out;
  screen_render(shadow, false, out);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  out.clear();
  screen_render(shadow, false, out);
  EXPECT_EQ(out, "");                            // nothing changed: nothing sent

  // Cells count from 0 and the terminal from 1, so row 4, column 9 becomes 5;10. In 0x1C the low
  // digit C is bright red (91) and the high digit 1 is blue (44).
  pc_video_put_cell(4, 9, 0xC4, 0x1C);           // one cell: bright red on blue
  screen_render(shadow, false, out);
  EXPECT_NE(out.find("\x1b[5;10H"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0;91;44m"), std::string::npos);
  EXPECT_NE(out.find("\u2500"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  // A bound on the size catches a renderer that sends neighbouring cells or the whole row along
  // with the one that changed.
  EXPECT_LT(out.size(), 60u);
}

// The PC numbers its colours with red and blue the other way round from SGR: in 0x46 the
// background 4 is red (41) and the foreground 6 is brown (33). Bit 7 is blink, so 0x8E gives 93
// for the E, 40 for the background and then 5.
TEST_F(RenderTest, AttributesBecomeSgr) {
  struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x0F, "\x1b[0;97;40m"}, {0x70, "\x1b[0;30;47m"},
      {0x8E, "\x1b[0;93;40;5m"}, {0x13, "\x1b[0;36;44m"}, {0x46, "\x1b[0;33;41m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.attr));
    std::string out;
    // This render brings the shadow up to date, and its output is thrown away. The next one then
    // holds just the cell under test.
    screen_render(shadow, false, out);
    pc_video_put_cell(0, 0, 'x', c.attr);
    out.clear();
    screen_render(shadow, false, out);
    EXPECT_NE(out.find(c.sgr), std::string::npos) << out;
    // Back to a grey blank, so that the next case's first render sends this change and its second
    // starts from a clean cell.
    pc_video_put_cell(0, 0, ' ', 7);
  }
}

TEST_F(RenderTest, WhatTheCallerSentIsDrawnAsGlyphsNeverAsSequences) {
  // An escape sequence that reached the cells as characters (window writer) shows as glyphs.
  const char hostile[] = "\x1b]0;pwned\x07\x1b[2J";
  for (int i = 0; hostile[i]; ++i) pc_video_put_cell(0, i, uint8_t(hostile[i]), 7);
  std::string out;
  screen_render(shadow, false, out);
  // The cells share one attribute and one row, so their glyphs come out in one unbroken run. Code
  // 27 is drawn as the left arrow U+2190.
  size_t body = out.find("\u2190]0;pwned");
  EXPECT_NE(body, std::string::npos);
  // The first draw sends ESC [2J of its own, so finding that would prove nothing. ESC ] and the
  // bell byte could come only from the cells.
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
}

TEST_F(RenderTest, ScreenTextTrimsAndKeepsBoxes) {
  const char* box = "\xda\xc4\xbf";
  dos_console_write(box, 3);
  // Eight bytes: CR, LF, bar, blank, bar and three blanks. The blank between the bars must stay
  // and the three at the end must go.
  dos_console_write("\r\n\xb3 \xb3   ", 8);
  std::string text = screen_text();
  std::istringstream in(text);
  std::string l1, l2, l3;
  std::getline(in, l1);
  std::getline(in, l2);
  std::getline(in, l3);
  EXPECT_EQ(l1, "\u250C\u2500\u2510");
  EXPECT_EQ(l2, "\u2502 \u2502");
  EXPECT_EQ(l3, "");
  // Empty rows count too: each of the 25 ends in a newline.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
}

// ------------------------------------------------------------------ the backend on a pty

class PtyConsoleTest : public ::testing::Test {
 protected:
  // Each test gets a new pty. The test plays the terminal on the master side, and the console
  // opens the slave by its path. DOS_COM1 is unset because a line on the same pty would make the
  // console refuse it.
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    setenv("DOS_CONSOLE", name, 1);
    unsetenv("DOS_COM1");
    unsetenv("DOS_ROWS");
    INIT_VIDEO();
    INIT_ANSICON();
    INIT_KEYBOARD();
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  // Everything the door has written to the terminal so far.
  std::string drain() {
    // Reads until the pty has been quiet for 50 ms, so an empty answer means that nothing came
    // within that time. It also makes room in the pty for further writes.
    std::string s;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, size_t(n));
    }
    return s;
  }
  void type(const std::string& s) {
    // What is written to the master reaches the slave as typed keys. A failed assertion here
    // leaves type() alone; the calling test goes on.
    ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size()));
    usleep(20000);
  }
  tcflag_t lflag() {
    // The modes belong to the terminal and not to a descriptor, so the test's own slave shows what
    // the console has set through another one.
    termios t;
    tcgetattr(slave, &t);
    return t.c_lflag;
  }
  int master = -1, slave = -1;
  char name[256];
};

TEST_F(PtyConsoleTest, RawForTheRunDrawsChangesDecodesKeysAndRestores) {
  // The pty must start cooked, or finding it cooked after the stop would prove nothing.
  ASSERT_TRUE(lflag() & ICANON);
  pc_console_start();
  ASSERT_TRUE(pc_console_active());
  // With ISIG off, Ctrl-C comes in as byte 3 rather than as a signal; the key 0x2E03 further down
  // depends on it.
  EXPECT_FALSE(lflag() & (ICANON | ECHO | ISIG));
  EXPECT_TRUE(pc_console_is_fd(slave));
  EXPECT_FALSE(pc_console_is_fd(master));         // another device
  // Until the first flush the terminal keeps what it showed (a "waiting for a caller" line).
  EXPECT_EQ(drain(), "");

  // The sequence sets bright yellow on black, sent on as 0;93;40. "Hello", the blank and the block
  // fill seven cells, which leaves the cursor in column 8; the stop must put it back there, at
  // 1;8.
  const std::string hello = "\x1b[1;33mHello \xdb";
  dos_console_write(hello.data(), hello.size());
  pc_console_flush();
  std::string drawn = drain();
  EXPECT_NE(drawn.find("\x1b[2J"), std::string::npos) << drawn;   // then the screen is ours
  EXPECT_NE(drawn.find("Hello \u2588"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\x1b[0;93;40m"), std::string::npos);
  pc_console_flush();
  EXPECT_EQ(drain(), "");                         // unchanged screen: nothing written

  type("\x1bOPq\x03\x1b[1;2P");
  uint16_t ax;
  std::vector<uint16_t> keys;
  while (bios_keyboard_peek(&ax)) keys.push_back(bios_keyboard_read());
  // The scan code is the high byte and the character the low one: F1 is 59, or 0x3B, giving
  // 0x3B00; q is 0x10 and 0x71; Shift-F1 is 84, or 0x54, giving 0x5400.
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x3B00, 0x1071, 0x2E03, 0x5400}));

  type("\x1b");                                   // a lone Esc arrives after the pause
  EXPECT_FALSE(bios_keyboard_peek(&ax));
  // The Esc could still be the start of a sequence, so the first peek holds it back. After 80 ms
  // more, a peek gives it up as scan code 1, character 27.
  usleep(80000);
  ASSERT_TRUE(bios_keyboard_peek(&ax));
  EXPECT_EQ(ax, 0x011B);

  pc_console_stop();
  EXPECT_TRUE(lflag() & ICANON);
  EXPECT_TRUE(lflag() & ECHO);
  // The last screen stays; the cursor goes back where the door left it, on a fresh line.
  EXPECT_NE(drain().find("\x1b[0m\x1b[?25h\x1b[1;8H\r\n"), std::string::npos);
  pc_console_stop();                              // twice is harmless
}

TEST_F(PtyConsoleTest, AResizedTerminalIsDrawnAgainWhole) {
  pc_console_start();
  dos_console_write("kept", 4);
  pc_console_flush();
  // The first draw's own clear must be out of the way, or the search below would find that one.
  drain();
  // No cell changes between the two flushes, so without the signal the second would send nothing.
  raise(SIGWINCH);
  pc_console_flush();
  std::string redraw = drain();
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redraw.find("kept"), std::string::npos);
  pc_console_stop();
}

TEST_F(PtyConsoleTest, ATerminalThatStopsReadingDoesNotStopTheDoor) {
  pc_console_start();
  auto t0 = std::chrono::steady_clock::now();
  // Nobody reads the master here. Each frame moves every cell on by one letter, so all 2000 cells
  // differ from the frame before and each flush has a full screen to send. A console that waited
  // for the terminal would hang in this loop.
  for (int frame = 0; frame < 300; ++frame) {      // far more than the pty buffers hold
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) pc_video_put_cell(r, c, uint8_t('A' + (frame + r + c) % 26), 0x1E);
    pc_console_flush();
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(secs, 3.0);
  // Once the terminal reads again, it gets the whole screen as it now is.
  drain();
  // One changed cell would normally send just that cell. The clear is expected because output was
  // dropped, so the terminal's picture can no longer be told from the shadow. The star is not
  // among the letters A to Z, so it can come only from this last state.
  pc_video_put_cell(0, 0, '*', 0x1E);
  pc_console_flush();
  std::string redraw = drain();
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redraw.find('*'), std::string::npos);
  pc_console_stop();
}

TEST_F(PtyConsoleTest, TypeAheadBeyondTheBiosBufferIsHeldNotLost) {
  pc_console_start();
  std::string typed;
  // Forty keys, a to z and then a to n, are more than the BIOS buffer's 15. The rest must move up
  // as keys are read, in order. The reading loop stops at the first empty peek, so a lost key
  // shows as a shorter string.
  for (int i = 0; i < 40; ++i) typed += char('a' + i % 26);
  type(typed);
  std::string got;
  uint16_t ax;
  for (int i = 0; i < 40 && bios_keyboard_peek(&ax); ++i) got += char(bios_keyboard_read() & 0xFF);
  EXPECT_EQ(got, typed);
  pc_console_stop();
}

TEST_F(PtyConsoleTest, SuspendHandsOverCookedAndResumeRedrawsEverything) {
  pc_console_start();
  dos_console_write("door screen", 11);
  pc_console_flush();
  drain();
  EXPECT_EQ(pc_console_suspend(), pc_console_suspend());   // the fd, and idempotent
  EXPECT_TRUE(lflag() & ICANON);
  type("ls\r");                                   // the shell's input is not taken as keys
  // Whatever ran in the meantime may have written over the screen, so changes alone would not
  // repair it: the resume must clear and draw all of it.
  pc_console_resume();
  EXPECT_FALSE(lflag() & ICANON);
  std::string redraw = drain();
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redraw.find("door screen"), std::string::npos);
  pc_console_stop();
}

TEST_F(PtyConsoleTest, AnAbortStillRestoresTheTerminal) {
  // The abort has to kill a child, not the test program. The parent's slave is the same terminal,
  // so it sees the modes the child left behind.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pc_console_start();
    if (lflag() & ICANON) _exit(3);    // not raw: nothing to show
    abort();
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_TRUE(lflag() & ICANON);
  EXPECT_TRUE(lflag() & ECHO);
}

TEST_F(PtyConsoleTest, ADoorInTheBackgroundLeavesTheTerminalAlone) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session on the pty, like the sysop's shell; the door runs as a background job of it.
    setsid();
    // The child leads a new session and takes the pty as its controlling terminal, which puts its
    // own process group in the foreground.
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(10);
    pid_t door = fork();
    if (door == 0) {
      // In a group of its own the door is in the background. Changing the terminal's modes from
      // there raises SIGTTOU, which by default stops the process.
      setpgid(0, 0);
      pc_console_start();
      _exit(pc_console_active() ? 1 : 0);
    }
    int st = 0;
    // WUNTRACED makes the wait return for a stopped door as well; without it a stop would hang the
    // test. The child's exit code tells the outcomes apart: 0 is right, 1 means the console became
    // active, 2 that the door was stopped, 3 that a signal ended it, 10 that the session got no
    // terminal.
    waitpid(door, &st, WUNTRACED);
    if (WIFSTOPPED(st)) {          // stopped by the terminal: the fault this guards against
      kill(door, SIGKILL);
      _exit(2);
    }
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(lflag() & ICANON);
}

// Putting back the modes exactly as found would leave the terminal raw, so the stop must set line
// editing and echo itself.
TEST_F(PtyConsoleTest, ATerminalFoundRawIsHandedBackCooked) {
  termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  pc_console_start();
  pc_console_stop();
  EXPECT_TRUE(lflag() & ICANON);
  EXPECT_TRUE(lflag() & ECHO);
}

TEST_F(PtyConsoleTest, TheCallersLineIsNeverTheConsole) {
  // DOS_CONSOLE and DOS_COM1 now name the same pty. The line wins even though the console was
  // asked for by name, and with no console there is no descriptor to hand over, hence the -1.
  setenv("DOS_COM1", (std::string(name) + ",telnet").c_str(), 1);
  pc_console_start();
  EXPECT_FALSE(pc_console_active());
  EXPECT_TRUE(lflag() & ICANON);                  // left alone
  EXPECT_EQ(pc_console_suspend(), -1);
  unsetenv("DOS_COM1");
}

// ------------------------------------------------------------------ which terminal

namespace {

// One start of the door in a session of its own on pty A (its controlling terminal, as a
// sysop's shell or a host's pty gives it), pty B standing for another terminal.
struct ChoiceCase {
  const char* what;
  CONSOLE_START start;
  const char* console;    // DOS_CONSOLE: "A" and "B" stand for the ptys' paths; null: unset
  const char* com1;       // DOS_COM1 (the same stand-ins), null: unset
  const char* open_line;  // a line the door has open: "stdio", "socket", "A" (fd:N on pty A)
  // Standard output follows the same choice as standard input.
  bool stdin_is_a;        // else /dev/null
  const char* want;       // "A", "B" or "none"
  // Tells the two kinds of "none" apart: no terminal was due, or one was turned down and the sysop
  // is told why.
  bool refused;           // a line for standard error
};

std::string subst(const char* v, const std::string& a, const std::string& b) {
  std::string s = v;
  for (auto [from, to] : {std::pair<std::string, std::string>{"A", a}, {"B", b}}) {
    size_t p = s.find(from);
    if (p != std::string::npos && (p == 0 || s[p - 1] == '=')) s.replace(p, 1, to);
  }
  return s;
}

// Runs the choice in a child and answers "A|B|none" and "refused" or "".
std::pair<std::string, std::string> choose_in_session(const ChoiceCase& c) {
  int ma, sa, mb, sb;
  char na[256], nb[256];
  if (openpty(&ma, &sa, na, nullptr, nullptr) != 0 || openpty(&mb, &sb, nb, nullptr, nullptr) != 0)
    return {"openpty failed", ""};
  // The child's standard input and output are part of the case, so its answer comes back over a
  // pipe of its own.
  int report[2];
  if (pipe(report) != 0) return {"pipe failed", ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    // A process has one controlling terminal per session, so each case needs a new session, and
    // therefore a child, to make pty A that terminal.
    setsid();
    if (ioctl(sa, TIOCSCTTY, 0) != 0) _exit(10);
    int devnull = open("/dev/null", O_RDWR);
    dup2(c.stdin_is_a ? sa : devnull, 0);
    dup2(c.stdin_is_a ? sa : devnull, 1);
    unsetenv("DOS_CONSOLE");
    unsetenv("DOS_COM1");
    if (c.console) setenv("DOS_CONSOLE", subst(c.console, na, nb).c_str(), 1);
    if (c.com1) setenv("DOS_COM1", subst(c.com1, na, nb).c_str(), 1);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    if (c.open_line) {
      std::string l = c.open_line;
      if (l == "socket") l = "fd:" + std::to_string(sv[0]);
      if (l == "A") l = "fd:" + std::to_string(sa);
      // The line is opened before the choice, which must see the descriptor the caller is already
      // on.
      line_open(l.c_str());
    }
    std::string refused;
    int fd = pc_console_choose(c.start, refused);
    std::string got = "none";
    struct stat st, sta, stb;
    fstat(sa, &sta);
    fstat(sb, &stb);
    // A descriptor opened through /dev/tty reports that name's own device number, so pty A is
    // known by its session instead. Pty B controls no session, so tcgetsid fails on it and the
    // device number decides.
    if (fd >= 0 && tcgetsid(fd) == getsid(0)) got = "A";   // /dev/tty: the session's terminal
    else if (fd >= 0 && fstat(fd, &st) == 0 && st.st_rdev == stb.st_rdev) got = "B";
    else if (fd >= 0) got = "another terminal";
    std::string out = got + "\n" + refused;
    if (write(report[1], out.data(), out.size()) < 0) _exit(11);
    _exit(0);
  }
  // The parent's copy of the writing end must go, or the read loop would wait for an end of file
  // that cannot come. Reading before waitpid also keeps a long answer from blocking the child.
  close(report[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(report[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {ma, sa, mb, sb}) close(fd);
  size_t nl = out.find('\n');
  // Without a newline the child ended before it could answer. The text returned matches none of
  // the wanted values, so the case fails and shows the status.
  if (nl == std::string::npos) return {"child failed " + std::to_string(status), ""};
  return {out.substr(0, nl), out.substr(nl + 1)};
}

}  // namespace

// The console is the terminal the door was started from only where that is not the caller's
// line, judged by the descriptors (the pty the caller is on, standard input, the line's own
// descriptor), never by the name /dev/tty, whose device number says nothing.
TEST(ConsoleChoice, NeverTheCallersLineAndOnlyWhereTheStartGivesOne) {
  // Neighbouring rows differ in one point. On the same terminal with no line, a local game gets A,
  // but a remote caller gets none, as that caller may be sitting on it. A start from a host's drop
  // file gets no terminal by default, even with the caller on a socket, but may have one that is
  // named, unless the caller is on it.
  const ChoiceCase cases[] = {
      {"local game at the sysop's shell", CONSOLE_LOCAL, nullptr, nullptr, nullptr, true, "A", false},
      {"local game, standard input not the terminal", CONSOLE_LOCAL, nullptr, nullptr, nullptr, false, "none", false},
      {"caller on a socket, door started at the sysop's shell", CONSOLE_REMOTE, nullptr, nullptr, "socket", true, "A", false},
      {"caller on the pty that is stdio and controlling terminal", CONSOLE_REMOTE, nullptr, "stdio", "stdio", true, "none", true},
      {"the same, the line only set, not open yet", CONSOLE_REMOTE, nullptr, "stdio", nullptr, true, "none", true},
      {"caller's line fd:N on the controlling pty", CONSOLE_REMOTE, nullptr, nullptr, "A", true, "none", true},
      {"caller's line the controlling pty by its path", CONSOLE_LOCAL, nullptr, "A", nullptr, true, "none", true},
      {"a remote caller on no line may be on this pty", CONSOLE_REMOTE, nullptr, nullptr, nullptr, true, "none", false},
      {"host's drop file, caller on a socket", CONSOLE_HOST, nullptr, nullptr, "socket", true, "none", false},
      {"host's drop file, caller on the pty", CONSOLE_HOST, nullptr, nullptr, "stdio", true, "none", false},
      {"host's drop file, the sysop names a terminal", CONSOLE_HOST, "B", nullptr, "stdio", true, "B", false},
      {"host's drop file, /dev/tty named, caller on it", CONSOLE_HOST, "/dev/tty", nullptr, "stdio", true, "none", true},
      {"named terminal that is the caller's line", CONSOLE_REMOTE, "A", nullptr, "A", false, "none", true},
      {"none", CONSOLE_LOCAL, "none", nullptr, nullptr, true, "none", false},
      {"named file that is no terminal", CONSOLE_LOCAL, "/dev/null", nullptr, nullptr, true, "none", true},
      {"named terminal that does not exist", CONSOLE_LOCAL, "/dev/pts/nonexistent", nullptr, nullptr, true, "none", true},
  };
  for (const ChoiceCase& c : cases) {
    auto [got, refused] = choose_in_session(c);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(!refused.empty(), c.refused) << c.what << ": " << refused;
    // The reason must fit on one line, since it is meant as a single line for standard error.
    EXPECT_EQ(refused.find('\n'), std::string::npos) << refused;
  }
}

TEST(HeadlessConsole, ScreenDumpIsWrittenAtStop) {
  setenv("DOS_CONSOLE", "none", 1);
  // mkstemp writes the name it picked over the X's, so this must be an array and not a pointer to
  // a literal. Only the path is needed, so the descriptor is closed at once.
  char path[] = "/tmp/zv_dump_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("DOS_SCREEN_DUMP", path, 1);
  INIT_VIDEO();
  INIT_ANSICON();
  pc_console_start();
  EXPECT_FALSE(pc_console_active());
  // The count of 9 covers the six bytes of the cursor sequence and the three box characters. Row
  // 3, column 5 puts two empty lines and four blanks before them in the dump.
  dos_console_write("\x1b[3;5H\xc9\xcd\xbb   ", 9);
  pc_console_stop();
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string dump = ss.str();
  // Two newlines, one after the box and 22 more make 25, one for each row of the screen.
  EXPECT_EQ(dump, "\n\n    \u2554\u2550\u2557\n" + std::string(22, '\n'));
  unlink(path);
}

}  // namespace
