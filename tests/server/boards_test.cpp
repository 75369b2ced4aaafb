// The boards file and the names callers play under.
#include "server/boards.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Checks how boards text is parsed and loaded from disk, how secrets are compared, and how a
// caller's name and a board's tag are joined into one player field and split again. The parser
// tests pass text straight in, while the loader test writes real files in a temporary directory
// and removes it at the end. Parser and loader refuse by returning false with a message in err,
// which the tables of cases compare word for word.
TEST(BoardsFile, LinesCommentsAndTimeLimits) {
  std::vector<BOARD> b;
  std::string err;
  ASSERT_TRUE(PARSE_BOARDS("# boards\r\n\nsyn  s3cret-pass 45\r\n\tMYS\tanother-secret\n", b, err)) << err;
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].TAG, "SYN");
  EXPECT_EQ(b[0].SECRET, "s3cret-pass");
  EXPECT_EQ(b[0].MINUTES, 45);
  EXPECT_EQ(b[1].TAG, "MYS");
  EXPECT_EQ(b[1].MINUTES, BOARD_DEFAULT_MINUTES);
  // The lookup ignores case and returns a pointer into b itself, so the result is good only until
  // the vector reallocates or goes away.
  EXPECT_EQ(FIND_BOARD(b, "mys"), &b[1]);
  EXPECT_EQ(FIND_BOARD(b, "ENI"), nullptr);
}

TEST(BoardsFile, ABadLineIsNamedAndItsSecretNeverShown) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"SYN\n", "line 1: expected TAG SECRET [time-limit-minutes]"},
      {"SYN hidden-secret-1 45 extra\n", "line 1: expected TAG SECRET [time-limit-minutes]"},
      {"# c\nSYN-BBS hidden-secret-1\n", "line 2: the tag must be 1 to 8 letters and digits"},
      {"LONGTAGNAME hidden-secret-1\n", "line 1: the tag must be 1 to 8 letters and digits"},
      {"telnet hidden-secret-1\n", "line 1: the tag TELNET is kept for the telnet listener's callers"},
      {"SYN hidden-secret-1\nsyn hidden-secret-2\n", "line 2: board SYN is listed twice"},
      {"SYN short\n", "line 1: board SYN's secret must be 8 to 128 printable characters"},
      {"SYN hidden-secret-1 0\n", "line 1: board SYN's time limit must be minutes from 1 to 1440"},
      {"SYN hidden-secret-1 1441\n", "line 1: board SYN's time limit must be minutes from 1 to 1440"},
      {"SYN hidden-secret-1 6o\n", "line 1: board SYN's time limit must be minutes from 1 to 1440"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<BOARD> b;
    std::string err;
    EXPECT_FALSE(PARSE_BOARDS(c.text, b, err));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(err.find("hidden-secret"), std::string::npos);
  }
}

TEST(BoardsFile, OnlyAPlainFileNoOneElseMayRead) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/zvboardsXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string f = dir + "/boards";
  std::ofstream(f) << "SYN hidden-secret-1\n";
  symlink(f.c_str(), (dir + "/link").c_str());
  struct Case {
    std::string path;
    mode_t mode;
    std::string error;  // empty: loaded
  } cases[] = {
      {f, 0600, ""},
      {f, 0400, ""},
      {f, 0640, f + " is readable by others (mode 0640): it holds the boards' secrets; chmod 600 " + f},
      {f, 0604, f + " is readable by others (mode 0604): it holds the boards' secrets; chmod 600 " + f},
      {dir + "/link", 0600, dir + "/link: Too many levels of symbolic links"},
      {dir, 0700, dir + " is not a plain file"},
      {dir + "/missing", 0600, dir + "/missing: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.mode));
    // Both calls follow the link, so its case puts the target back to 0600 after 0604. Only being
    // a link is then left to refuse. The missing path is skipped, having nothing to change.
    if (fs::exists(c.path)) chmod(c.path.c_str(), c.mode);
    std::vector<BOARD> b;
    std::string err;
    EXPECT_EQ(LOAD_BOARDS(c.path, b, err), c.error.empty());
    EXPECT_EQ(err, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(b.size(), 1u);
    }
  }
  fs::remove_all(dir);
}

TEST(BoardSecret, EqualOnlyWhenEveryByteAndTheLengthAgree) {
  EXPECT_TRUE(SAME_SECRET("s3cret-pass", "s3cret-pass"));
  for (const char* other : {"", "s3cret-pas", "s3cret-passs", "S3cret-pass", "s3cret-pasS", "x"})
    EXPECT_FALSE(SAME_SECRET("s3cret-pass", other)) << other;
  // The explicit length keeps the zero byte in the view; compared as C strings the two would be
  // equal.
  EXPECT_FALSE(SAME_SECRET(std::string_view("ab\0", 3), "ab"));
}

// The name gives way, never the tag: "Bartholomew Fitzger" is 19 characters and " (SYN)" 6, 25
// together, while the longer " (ABCDEFGH)" takes 11 and leaves 14 for the name.
TEST(PlayerNames, TheTagAlwaysWholeSoBoardsNeverShareAPlayer) {
  struct Case {
    const char* name;
    const char* tag;
    const char* field;  // nullptr: refused
  } cases[] = {
      {"Kim Parker", "SYN", "Kim Parker (SYN)"},
      {"  Kim Parker  ", "syn", "Kim Parker (SYN)"},
      {"Bartholomew Fitzgerald-Smythe", "SYN", "Bartholomew Fitzger (SYN)"},
      {"Bartholomew Fitzgerald-Smythe", "ABCDEFGH", "Bartholomew Fi (ABCDEFGH)"},
      {"Bartholomew Fitzgerald", "AB", "Bartholomew Fitzgera (AB)"},
      {"Kim           xy", "ABCDEFGH", "Kim (ABCDEFGH)"},  // cut at blanks: none kept before the tag
      {"Kim (MYS)", "SYN", "Kim (MYS) (SYN)"},
      {"J\x81rgen", "MYS", "J\x81rgen (MYS)"},
      {"", "SYN", nullptr},
      {"   ", "SYN", nullptr},
      {"Kim\r\nParker", "SYN", nullptr},
      {"Kim\x7f", "SYN", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string field, err;
    EXPECT_EQ(PLAYER_NAME(c.name, c.tag, field, err), c.field != nullptr);
    if (!c.field) continue;
    EXPECT_EQ(field, c.field);
    EXPECT_LE(field.size(), PLAYER_NAME_FIELD);
    std::string name, tag;
    // Splitting must undo the joining even when the name has brackets of its own: "Kim (MYS)
    // (SYN)" gives the name "Kim (MYS)" and the tag SYN.
    SPLIT_PLAYER_NAME(field, name, tag);
    std::string want_tag(c.tag);
    // The cast matters because toupper is undefined for negative char values.
    for (char& ch : want_tag) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(tag, want_tag);
    EXPECT_EQ(name + " (" + tag + ")", field);
  }
  // The same name from two boards, and a name made to look like another board's.
  std::string a, b, c, err;
  PLAYER_NAME("Kim", "SYN", a, err);
  PLAYER_NAME("Kim", "MYS", b, err);
  PLAYER_NAME("Kim (MYS)", "SYN", c, err);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
}

// The bracketed end counts as a tag only if it could be one and a name stands before it. A hyphen,
// empty brackets, ten letters or no name leave the whole field as the name.
TEST(PlayerNames, AFieldWithoutATagIsANameOfItsOwn) {
  for (const char* field : {"KIM PARKER", "KIM (SYN-BBS)", "KIM ()", "(SYN)", "KIM (TOOLONGTAG)"}) {
    std::string name, tag;
    SPLIT_PLAYER_NAME(field, name, tag);
    EXPECT_EQ(name, field);
    EXPECT_EQ(tag, "");
  }
}

}  // namespace
