// The local screen is the door's model of what the caller sees: after any stream of the
// door's own output, the caller's terminal (rendered from the line as the end-to-end tests
// render it) and the sysop's screen agree cell for cell, colours and cursor included.
#include <cstdlib>
#include <random>

#include "tests/e2e/harness.h"
#include "tests/terminal/term_harness.h"
#include "sysop/fkeys.h"
#include "sysop/keepscreen.h"
#include "sysop/status.h"
#include "terminal/callerscreen.h"

namespace {

struct ScreenModel : TermTest {
  std::unique_ptr<e2e::Caller> caller;

  void attach(bool utf8, bool homes_on_clear = true) {
    LINE_OPTIONS o{};
    o.UTF8 = utf8;
    line = mem_line_create(o);
    uart_attach_line(0, line);
    LOCAL = false;
    COM_CHAN = 0;
    BIOS_COMM = false;
    BIOS_ECHO = true;
    INIT_COM();
    GRAPHICS = true;
    // The bytes are handed to the caller's terminal directly; its socket stays quiet.
    auto [a, b] = e2e::socket_pair();
    close(b);
    caller = std::make_unique<e2e::Caller>(a, VIDEO_ROWS, VIDEO_COLS, utf8, homes_on_clear);
  }

  // What the sysop's screen shows, in the caller's form.
  static std::string local_cells(int rows = VIDEO_ROWS) {
    return e2e::cells_text(rows, VIDEO_COLS, [](int r, int c) {
      VIDEO_CELL v = pc_video_cell(r - 1, c - 1);
      return std::make_pair(e2e::cp437_glyph(v.CH), int(v.ATTR));
    });
  }
  static std::pair<int, int> local_cursor() { return {WHEREX(), WHEREY()}; }
  // The door's model of the caller's screen, in the same form.
  static std::string model_cells() {
    return e2e::cells_text(VIDEO_ROWS, VIDEO_COLS, [](int r, int c) {
      VIDEO_CELL v = CALLER_SCREEN.CELLS[r - 1][c - 1];
      return std::make_pair(e2e::cp437_glyph(v.CH), int(v.ATTR));
    });
  }
  static std::pair<int, int> model_cursor() { return {CALLER_SCREEN.COL + 1, CALLER_SCREEN.ROW + 1}; }

  void sync() { caller->take(received()); }
};

// Bytes the door shows as glyphs: the control range but for BEL, BS, TAB, LF, CR, ESC (and
// NUL, which it never shows), and 127.
const uint8_t kGlyphs[] = {1, 2, 3, 4, 5, 6, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21,
                           22, 23, 24, 25, 26, 28, 29, 30, 31, 127};

// One of the door's output operations at random. Texts stay left of column 80: terminals
// differ on what a character in the last column does to the cursor, and the door's screens
// never write there.
// HOMES: the caller's terminal homes the cursor on a clear; for one that does not, a clear is
// followed by a placement, as a screen for such terminals must be drawn.
void one_operation(std::mt19937& rng, std::string& log, bool homes = true) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  int x = WHEREX();
  int room = 79 - x;  // characters that still keep off column 80
  switch (pick(14)) {
    case 0: case 1: {  // text, high CP437 characters among it
      int n = room > 0 ? 1 + pick(room < 30 ? room : 30) : 0;
      std::string s;
      for (int i = 0; i < n; ++i) s += char(pick(3) ? 32 + pick(95) : 128 + pick(128));
      log += "text ";
      DISP(s);
      break;
    }
    case 2: {  // glyphs of the control range
      int n = room > 0 ? 1 + pick(room < 8 ? room : 8) : 0;
      std::string s;
      for (int i = 0; i < n; ++i) s += char(kGlyphs[pick(int(sizeof kGlyphs))]);
      log += "glyphs ";
      DISP(s);
      break;
    }
    case 3:  // the line editor's answer to a control key, and to a full line
      log += "reject ";
      if (room >= 4) DISP(pick(2) ? "\x18\x18\x18\b\b\b   \b\b\b" : "\x07\x18\b \b");
      break;
    case 4: log += "newline "; NEWLINE(); break;
    case 5:
      log += "position ";
      {
        // Picked one after the other: the order of a call's arguments differs between compilers.
        int x_to = 1 + pick(79);
        int y_to = 1 + pick(SCROLL_LINE);
        POSITION(uint8_t(x_to), uint8_t(y_to));
      }
      break;
    case 6: case 7: {
      log += "colour ";
      static STRING20 (*const colours[])() = {RED, GREEN, YELLOW, MAGENTA, CYAN, WHITE, GRAY};
      DISP(colours[pick(7)]().sv());
      break;
    }
    case 8: log += "default "; DEFAULT_COLOR(); break;
    case 9: log += "eol "; CLEAR_EOL(); break;
    case 10: log += "rubout "; if (x > 1) DISP("\b \b"); break;
    case 11: log += "erase "; ERASE_PROMPT(int16_t(pick(10))); break;
    case 12: log += "beep "; BEEP(); break;
    case 13:
      if (pick(8) == 0) {
        log += "cls ";
        CLEAR_SCREEN();
        if (!homes) POSITION(1, 1);
      } else {
        log += "spaces ";
        SPACES(uint8_t(room > 0 ? pick(room) : 0));
      }
      break;
  }
}

// A blank shows only its background: terminals fill scrolled-in and erased cells with their
// own idea of the foreground, which no caller can see. Each row of cells_text is the glyphs,
// a blank, then two hex digits a cell.
std::string as_seen(const std::string& cells, int cols) {
  std::string out;
  size_t start = 0;
  while (start < cells.size()) {
    size_t end = cells.find('\n', start);
    std::string line = cells.substr(start, end - start);
    start = end + 1;
    size_t attrs_at = line.size() - size_t(2 * cols);
    std::string text = line.substr(0, attrs_at - 1), attrs = line.substr(attrs_at);
    int col = 0;
    for (size_t i = 0; i < text.size() && col < cols; ++col) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      bool blank = text.compare(i, n, " ") == 0 || text.compare(i, n, "\xC2\xA0") == 0;
      if (blank) {
        static const char hex[] = "0123456789ABCDEF";
        int a = (int(std::strtol(attrs.substr(size_t(2 * col), 2).c_str(), nullptr, 16)) & 0x70) | 0x07;
        attrs[size_t(2 * col)] = hex[a >> 4];
        attrs[size_t(2 * col + 1)] = hex[a & 15];
      }
      i += n;
    }
    out += text + " " + attrs + "\n";
  }
  return out;
}

}  // namespace

TEST_F(ScreenModel, CallersScreenEqualsTheLocalOneAfterRandomOutput) {
  for (bool utf8 : {false, true}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SetUp();
      attach(utf8);
      std::mt19937 rng(seed);
      std::string log;
      for (int step = 0; step < 400; ++step) {
        one_operation(rng, log);
        if (step % 50 == 49 || step == 399) {
          sync();
          ASSERT_EQ(as_seen(caller->cells(), VIDEO_COLS), as_seen(local_cells(), VIDEO_COLS))
              << (utf8 ? "utf8" : "plain") << " seed " << seed << " after " << log;
          ASSERT_EQ(caller->cursor(), local_cursor()) << (utf8 ? "utf8" : "plain") << " seed " << seed;
          // The door's own model of it agrees too.
          ASSERT_EQ(as_seen(caller->cells(), VIDEO_COLS), as_seen(model_cells(), VIDEO_COLS))
              << (utf8 ? "utf8" : "plain") << " seed " << seed << " after " << log;
          ASSERT_EQ(caller->cursor(), model_cursor());
        }
      }
      caller.reset();
    }
  }
}

TEST_F(ScreenModel, AKeptScreenIsTheCallersAndComesBackOnBothSides) {
  // The caller's screen drawn by the door's output in any colours and glyphs, the sysop's own
  // lines (the memory figures of Alt-B, the status rows) among it on the local screen only:
  // after other output the caller gets back exactly what the caller had, nothing of the
  // sysop's, on a terminal whose clear homes the cursor and on one whose clear leaves it, and
  // the local window shows the same again.
  for (int run = 0; run < 8; ++run) {
    bool utf8 = run & 1, status = run & 2, homes = !(run & 4);
    SetUp();
    attach(utf8, homes);
    if (status) INIT_STATUS_DISPLAY();
    std::mt19937 rng(unsigned(run) + 11);
    std::string log;
    CLEAR_SCREEN();
    POSITION(1, 1);
    for (int step = 0; step < 300; ++step) {
      one_operation(rng, log, homes);
      if (step % 60 == 30) DISPATCH_FUNCTION_KEY(KEY_ALT_B);   // a line for the sysop alone
    }
    sync();
    std::string before = as_seen(caller->cells(), VIDEO_COLS);
    auto cursor = caller->cursor();
    size_t sent = caller->raw().size();
    KEPT_SCREEN kept;
    KEEP_SCREEN(kept);
    ASSERT_TRUE(kept.VALID);
    // Something written over it.
    CLEAR_SCREEN();
    for (int i = 0; i < 30; ++i) DISPLN("chat chat chat");
    sync();
    REDRAW_KEPT_SCREEN(kept);
    sync();
    SCOPED_TRACE(std::to_string(utf8) + std::to_string(status) + std::to_string(homes) + " " + log);
    EXPECT_EQ(as_seen(caller->cells(), VIDEO_COLS), before);
    EXPECT_EQ(caller->cursor(), cursor);
    EXPECT_EQ(caller->raw().find("[A", sent), std::string::npos);
    // The local window is the caller's screen again, the cursor where the caller's is.
    std::string shown = as_seen(caller->cells(), VIDEO_COLS);
    int rows = status ? SCROLL_LINE : VIDEO_ROWS;
    std::string want_local;
    for (size_t p = 0, r = 0; int(r) < rows; ++r) {
      size_t e = shown.find('\n', p);
      want_local += shown.substr(p, e + 1 - p);
      p = e + 1;
    }
    EXPECT_EQ(as_seen(local_cells(rows), VIDEO_COLS), want_local);
    if (cursor.second <= rows) {
      EXPECT_EQ(local_cursor(), cursor);
    }
    // The colour in force is the kept one on both sides: the next text shows so.
    DISP("x");
    sync();
    auto at = local_cursor();
    uint8_t a = pc_video_cell(at.second - 1, at.first - 2).ATTR;
    EXPECT_EQ(a, ansicon_attr());
    EXPECT_EQ(CALLER_SCREEN.CELLS[cursor.second - 1][cursor.first - 1].ATTR, a);
    caller.reset();
  }
}

// A local game has no caller: the local screen is the player's, and it is what comes back.
TEST_F(ScreenModel, InALocalGameTheLocalScreenComesBack) {
  LOCAL = true;
  GRAPHICS = true;
  BIOS_ECHO = true;
  std::mt19937 rng(9);
  std::string log;
  CLEAR_SCREEN();
  for (int step = 0; step < 200; ++step) one_operation(rng, log);
  std::string before = local_cells();
  auto cursor = local_cursor();
  KEPT_SCREEN kept;
  KEEP_SCREEN(kept);
  ASSERT_TRUE(kept.VALID);
  CLEAR_SCREEN();
  for (int i = 0; i < 30; ++i) DISPLN("chat chat chat");
  REDRAW_KEPT_SCREEN(kept);
  EXPECT_EQ(local_cells(), before) << log;
  EXPECT_EQ(local_cursor(), cursor);
}

// F9 twice: the local display off, the call goes on, and back on the local window shows the
// caller's screen as it stands, not a blank body until the next screen.
TEST_F(ScreenModel, TheLocalDisplayBackOnShowsTheCallAsItStands) {
  attach(false);
  INIT_STATUS_DISPLAY();
  std::mt19937 rng(5);
  std::string log;
  CLEAR_SCREEN();
  for (int step = 0; step < 100; ++step) one_operation(rng, log);
  DISPATCH_FUNCTION_KEY(KEY_F9);
  ASSERT_NE(PCBSYS.DISPLAY.c[0], '-');
  for (int step = 0; step < 100; ++step) one_operation(rng, log);
  DISPATCH_FUNCTION_KEY(KEY_F9);
  ASSERT_EQ(PCBSYS.DISPLAY.c[0], '-');
  sync();
  std::string shown = as_seen(caller->cells(), VIDEO_COLS);
  std::string want;
  for (size_t p = 0, r = 0; int(r) < SCROLL_LINE; ++r) {
    size_t e = shown.find('\n', p);
    want += shown.substr(p, e + 1 - p);
    p = e + 1;
  }
  EXPECT_EQ(as_seen(local_cells(SCROLL_LINE), VIDEO_COLS), want) << log;
  if (caller->cursor().second <= SCROLL_LINE) {
    EXPECT_EQ(local_cursor(), caller->cursor());
  }
  EXPECT_NE(want.find_first_not_of(" 0123456789ABCDEF\n"), std::string::npos);   // not blank
}
