// Text files for the caller: which variant is shown, how the file is cut into lines and pieces,
// the display formats, directory colouring and the "More:" prompt with each answer.
#include "terminal/textdisp.h"

#include "term_harness.h"

namespace {

// Small files written to the fixture's temporary directory go through DISPLAY_FILE or
// DISPLAY_FILE_RAW, while single directory lines go straight to DISPLN_DIR. The result is read
// from the capture file when the cut into pieces or the chosen file matters, from the caller's
// line when the bytes matter, and from the sysop's screen for the full-screen case. Tables that
// need a clean start call SetUp and TearDown around each case; the others rely on received()
// draining the line. The paging tests answer from on_yield, because the display call is still
// running while its prompt waits.
class TextDisp : public TermTest {};

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

// The request is lower case and bare, the files upper case, so the lookup has to bridge both. With
// graphics on, G plus language comes first, then G, then language, then the bare name; with
// graphics off the G files are passed over even when present.
TEST_F(TextDisp, GraphicsAndLanguageVariants) {
  struct Case { bool graphics; std::vector<std::string> files; const char* shown; };
  const std::vector<std::string> all = {"HELPG.FRE", "HELPG", "HELP.FRE", "HELP"};
  const Case cases[] = {
      {true, all, "HELPG.FRE"},
      {true, {"HELPG", "HELP.FRE", "HELP"}, "HELPG"},
      {true, {"HELP.FRE", "HELP"}, "HELP.FRE"},
      {true, {"HELP"}, "HELP"},
      {false, all, "HELP.FRE"},
      {false, {"HELPG", "HELP"}, "HELP"},
      {true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    SetUp();
    capture();
    GRAPHICS = c.graphics;
    LANGUAGE = ".FRE";
    for (const std::string& f : c.files) write_file(f, "<" + f + ">\r\n");
    DISPLAY_FILE(dir + "/help");
    std::string out = captured();
    // Checking the whole list also proves that no second variant was shown. For the case without
    // files the expected name is empty and equals none of them, so every name must be absent.
    for (const std::string& f : all)
      EXPECT_EQ(out.find("<" + f + ">") != std::string::npos, f == c.shown) << out;
    TearDown();
  }
}

TEST_F(TextDisp, LinesAndPieces) {
  struct Case { std::string body; std::string pieces; };
  const std::string a128(128, 'a'), b128(128, 'b'), c44(44, 'c');
  // With CAP on, a piece over two characters is recorded as @@text plus CR LF, a shorter one bare.
  // So "one" and its line end give "@@one\r\n" and then "\r\n", while "bc" stays bare. The literal
  // is split after \x1a because "def" would otherwise be read as further hex digits.
  const Case cases[] = {
      {"one\r\ntwo\r\n", "@@one\r\n\r\n@@two\r\n\r\n"},
      {"one\r\nlast", "@@one\r\n\r\n@@last\r\n"},       // no final line end
      {"a\r\nbc\x1a" "def\r\n", "a\r\nbc"},              // Ctrl-Z ends the file
      {"x\ny\r\n", "xy\r\n"},                           // line feeds are dropped
      {a128 + b128 + c44 + "\r\n",                      // 300 characters: 128, 128, 44
       "@@" + a128 + "\r\n@@" + b128 + "\r\n@@" + c44 + "\r\n\r\n"},
  };
  setenv("CAP", "ON", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 20));
    SetUp();
    // SetUp unsets CAP, so it must be set after that call; without it the piece boundaries would
    // not show in the file.
    setenv("CAP", "ON", 1);
    capture();
    DISPLAY_FILE(write_file("T.TXT", c.body));
    EXPECT_EQ(captured(), c.pieces);
    TearDown();
  }
}

TEST_F(TextDisp, Formats) {
  struct Case { DISPLAY_FORMATS format; const char* body; const char* shown; };
  // Macros are expanded in the first two formats but left as typed when lines are numbered. The
  // number is right-aligned in three columns.
  const Case cases[] = {
      {DISPLAY_NORMAL, "Hi $FIRST$\r\n;x\r\n", "Hi BOB\r\n;x\r\n"},
      {REMOVE_SEMICOLONS, "Hi $FIRST$\r\n;x\r\n", "Hi BOB\r\n x\r\n"},
      {NUMBER_LINES, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n$FIRST$\r\n",
       "  1: a\r\n  2: b\r\n  3: c\r\n  4: d\r\n  5: e\r\n  6: f\r\n  7: $FIRST$\r\n"},
  };
  FIRST_NAME = "BOB";
  remote();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    DISPLAY_FILE_RAW(write_file("F.TXT", c.body), c.format);
    EXPECT_EQ(received(), c.shown);
  }
}

TEST_F(TextDisp, DirectoryLines) {
  const std::string entry = "ZORVANE.ZIP      12345  01-02-90  A game";
  const std::string plain = "READ.ME      no size here";
  const std::string cont = std::string(31, ' ') + "| more words";
  const std::string early = "    | too far left";
  struct Case { std::string line; std::string shown; };
  // An entry is coloured by fixed widths: 13 for the name, 9 for the size, 10 for the date, then
  // the default colour from index 32. In the continuation line the bar at index 31 becomes a
  // blank, the last of those 32 columns. A bar further left is blanked too, but that line stays in
  // one colour.
  const Case cases[] = {
      {entry, "\x1b[1;35mZORVANE.ZIP  \x1b[1;32m    12345\x1b[1;31m  01-02-90\x1b[0m  A game\r\n"},
      {plain, "\x1b[1;37mREAD.ME      no size here\r\n"},
      {cont, "\x1b[1;35m" + std::string(13, ' ') + "\x1b[1;32m" + std::string(9, ' ') +
                 "\x1b[1;31m" + std::string(10, ' ') + "\x1b[0m more words\r\n"},
      {early, "\x1b[1;37m      too far left\r\n"},
      {"-----", "\x1b[1;37m-----\r\n"},
  };
  ASSERT_TRUE(isdigit(uint8_t(entry[20])));
  remote();
  GRAPHICS = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The last two cases both expect the white code first, so no colour state may carry over
    // between cases.
    ANSI_CCOLOR.clear();
    DISPLN_DIR(c.line);
    EXPECT_EQ(received(), c.shown);
  }
}

TEST_F(TextDisp, ListingWithItsOwnColoursIsShownAsItIs) {
  remote();
  GRAPHICS = true;
  const std::string entry = "ZORVANE.ZIP      12345  01-02-90  A game";
  // The second line has no colour code of its own, yet it must stay uncoloured because the file
  // began with one. The next file is coloured again, so the choice does not outlast a file.
  DISPLAY_FILE_RAW(write_file("DIR.TXT", "\x1b[0;36m" + entry + "\r\n" + entry + "\r\n"),
                   DIR_COLORIZE);
  EXPECT_EQ(received(), "\x1b[0m\x1b[0;36m" + entry + "\r\n" + entry + "\r\n");
  DISPLAY_FILE_RAW(write_file("DIR2.TXT", entry + "\r\n"), DIR_COLORIZE);
  EXPECT_NE(received().find("\x1b[1;35mZORVANE.ZIP"), std::string::npos);
}

struct PageCase {
  const char* name;
  int pagelen;
  bool auto_logoff;
  std::vector<std::string> answers;
  int prompts;
  int lines_shown;
  int16_t linenum_after;
};

TEST_F(TextDisp, MorePrompt) {
  const PageCase cases[] = {
      {"Enter", 23, false, {"", ""}, 2, 60, 14},
      {"Y", 23, false, {"y", "Y"}, 2, 60, 14},
      {"N", 23, false, {"n"}, 1, 24, 2000},
      {"NS", 23, false, {"ns"}, 1, 60, int16_t(-30000 + 36)},
      {"F asks again", 23, false, {"f", "", ""}, 3, 60, 14},
      {"short page", 10, false, {}, 0, 60, 60},
      {"auto logoff", 23, true, {}, 0, 60, 60},
  };
  std::string body;
  for (int i = 1; i <= 60; i++) body += "line " + std::to_string(i) + "\r\n";
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    remote();
    std::string file = write_file("LONG.TXT", body);
    USER.PAGELEN = uint8_t(c.pagelen);
    AUTO_LOGOFF = c.auto_logoff;
    // Reading an answer must not disturb a command line already in progress, so both are preset
    // and compared afterwards.
    CMDLINE = "KEEP";
    PAR = "ME";
    std::string out;
    size_t answered = 0;
    on_yield = [&] {
      out += mem_line_take(line);
      // The text accumulates, so prompts are compared with answers already given: after the first
      // reply nothing more is typed until a second "More:" arrives.
      if (count(out, "More:") > answered && answered < c.answers.size()) {
        caller_types(c.answers[answered++] + "\r");
      }
    };
    DISPLAY_FILE(file);
    // The hook refers to locals of this iteration, so it is dropped before anything else can
    // yield.
    on_yield = nullptr;
    out += received();
    EXPECT_EQ(int(count(out, "More:")), c.prompts) << out;
    EXPECT_EQ(int(count(out, "line ")), c.lines_shown);
    if (c.prompts) {
      // the first prompt comes right after the 24th line, and is erased after the answer
      size_t p = out.find("More:");
      EXPECT_EQ(out.rfind("line ", p), out.find("line 24\r\n"));
      EXPECT_NE(out.find("(Enter) or (Y)es, (N)o, (NS)non-stop? "), std::string::npos);
    }
    EXPECT_EQ(LINENUM, c.linenum_after);
    EXPECT_EQ(CMDLINE.str(), "KEEP");
    EXPECT_EQ(PAR.str(), "ME");
    TearDown();
  }
}

TEST_F(TextDisp, TimeLeftBeforeTheMorePromptUnlessLocal) {
  struct Case { char option; bool time_shown; };
  for (const Case c : {Case{'X', true}, Case{'K', false}}) {
    SCOPED_TRACE(c.option);
    SetUp();
    remote();
    OPTION = c.option;
    USER.PAGELEN = 11;
    std::string out;
    on_yield = [&] {
      out += mem_line_take(line);
      // The prompt stays in the accumulated text, so this holds on later yields too; the unread
      // check keeps answers from piling up on the line.
      if (out.find("More:") != std::string::npos && mem_line_unread(line) == 0) caller_types("n\r");
    };
    std::string body;
    for (int i = 0; i < 20; i++) body += "x\r\n";
    DISPLAY_FILE(write_file("T.TXT", body));
    on_yield = nullptr;
    size_t more = out.find("More:");
    ASSERT_NE(more, std::string::npos);
    EXPECT_EQ(out.substr(0, more).find(" left) ") != std::string::npos, c.time_shown) << out;
    TearDown();
  }
}

TEST_F(TextDisp, NothingOnceOutputIsAbortedOrTheCallerGone) {
  remote();
  std::string file = write_file("T.TXT", "text\r\n");
  LINENUM = 2000;
  DISPLAY_FILE(file);
  // Reset so that the next call is stopped by DUMP_USER alone.
  LINENUM = 0;
  DUMP_USER = true;
  DISPLAY_FILE(file);
  EXPECT_EQ(received(), "");
  DUMP_USER = false;
  DISPLAY_FILE(dir + "/MISSING");
  EXPECT_EQ(received(), "");
}

TEST_F(TextDisp, ClearScreenFileTakesTheWholeScreen) {
  // While the file is shown the window is the whole screen: 24 lines after the clear stand on
  // rows 1 to 24 without scrolling. The status rows come back once the file is done.
  SCROLL_LINE = 23;
  SETSCROLLPOINT(23);
  STATUS_ACTIVE = true;
  // A nonzero start shows that the clear resets the count: otherwise it would end at 15 + 24 = 39.
  LINENUM = 15;
  std::string body = "\x1b[2J";
  for (int i = 1; i <= 24; i++) body += "L" + std::to_string(i) + "\r\n";
  DISPLAY_FILE(write_file("SCREEN", body));
  EXPECT_EQ(row(1), "L1");
  EXPECT_EQ(row(23), "L23");
  EXPECT_EQ(LINENUM, 24) << "counted from the cleared screen";
  EXPECT_TRUE(STATUS_ACTIVE) << "redrawn after the file";
  EXPECT_EQ(WINDOW_Y2, 23);
}

}  // namespace
