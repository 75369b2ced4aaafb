/*
 * Writes small node files into the test directory, runs the node list and the chat request check
 * on them, and reads the result back from the video memory as text. The path and number of the
 * node come from PCBSETUP, so each test sets these before it makes a call. The chat check also
 * keeps state between calls: CHAT_POLL says whether it still looks at all, and LAST_POLL when it
 * last did. The manual clock is moved forward to pass the delay between two looks.
 */
#include "sysop/chat.h"

#include "tests/sysop/sysop_fixture.h"

using sysoptest::SysopTest;
using NodeStatus = SysopTest;

namespace {
// Each row ends with a newline, so a search cannot match text that runs from one row into the
// next. The buffer has one byte more than a row for the closing NUL.
std::string screen_text() {
  std::string s;
  for (int r = 1; r <= 25; ++r) {
    char buf[VIDEO_COLS + 1] = {};
    pc_video_row_text(r - 1, buf);
    s += std::string(buf, VIDEO_COLS) + "\n";
  }
  return s;
}
}  // namespace

TEST_F(NodeStatus, StatusTexts) {
  struct { char c; const char* text; } cases[] = {
      {' ', "No Caller this Node  "}, {'A', "Available for Chat   "}, {'D', "Out of Code in Door  "},
      {'L', "Auto Logoff Pending  "}, {'R', "Chat Request Sent    "}, {'U', "Unavailable for Chat "},
      {'T', "Transferring a File  "}, {'E', "Entering a Message   "}, {'G', "Chatting with Group  "},
      {'X', "Drop to DOS Pending  "}, {'@', "Chatting with Node   "}, {'7', "Chatting with Node   "}};
  // A status letter without a text of its own, such as 7, gets the same text as @.
  for (auto& c : cases) EXPECT_EQ(NODE_STATUS_TEXT(c.c), c.text) << c.c;
}

// A record whose node number begins with a blank is no node at all.
TEST_F(NodeStatus, ListSkipsBlankNodesAndShowsCity) {
  write("USERNET.DAT", NODE("A", "1", "ANN LEE", "AUSTIN, TX") + NODE("D", " 2", "GHOST", "") +
                           NODE("D", "3", "BOB ROSS", ""));
  SAVESTR(PCBSETUP.USERNET_PATH, "USERNET.DAT");
  NODE_STATUS_DISPLAY();
  std::string s = screen_text();
  EXPECT_NE(s.find("Node          Status                     Caller"), std::string::npos);
  EXPECT_NE(s.find(" 1     Available for Chat      ANN LEE - AUSTIN, TX"), std::string::npos) << s;
  EXPECT_NE(s.find(" 3     Out of Code in Door     BOB ROSS"), std::string::npos);
  EXPECT_EQ(s.find("GHOST"), std::string::npos);
}

// A name in the node file reaches both screens without its control bytes.
TEST_F(NodeStatus, NamesFromTheNodeFileShowWithControlBytesBlanked) {
  write("USERNET.DAT", NODE("A", "1", "EVE\x1B[2J\nX\x7F", "") + NODE("R", "2", "AL\rBO\x07", ""));
  SAVESTR(PCBSETUP.USERNET_PATH, "USERNET.DAT");
  NODE_STATUS_DISPLAY();
  std::string s = screen_text();
  size_t at = s.find(" 1     Available for Chat      EVE [2J X");
  ASSERT_NE(at, std::string::npos) << s;
  size_t eol = s.find('\n', at);
  // The text searched for is 40 characters long. From there to the end of the row only blanks may
  // follow, which shows that the 0x7F after the X is not on the screen either.
  EXPECT_EQ(s.find_first_not_of(' ', at + 40), eol) << s;
  PCBSETUP.UNDER_NETWORK = true;
  SAVESTR(PCBSETUP.NODE_NUMBER, "2");
  CHECK_CHAT_REQUEST();
  EXPECT_EQ(PAR3.str(), "AL BO");
  EXPECT_NE(screen_text().find("(AL BO) on node (2) wants to CHAT with you!"), std::string::npos)
      << screen_text();
}

TEST_F(NodeStatus, MissingShortOrEmptyNodeFileIsQuiet) {
  SAVESTR(PCBSETUP.USERNET_PATH, "NONE.DAT");
  NODE_STATUS_DISPLAY();
  // Without a node file not even the heading is drawn.
  EXPECT_EQ(screen_text().find("Status"), std::string::npos);
  write("SHORT.DAT", NODE("A", "1", "ANN LEE", "") + std::string(20, '\x01'));
  SAVESTR(PCBSETUP.USERNET_PATH, "SHORT.DAT");
  NODE_STATUS_DISPLAY();  // the partial record is not a record
  EXPECT_NE(screen_text().find("ANN LEE"), std::string::npos);
  write("EMPTY.DAT", "");
  SAVESTR(PCBSETUP.USERNET_PATH, "EMPTY.DAT");
  NODE_STATUS_DISPLAY();
}

TEST_F(NodeStatus, ChatRequestAnnouncedOnceWithNameAndNode) {
  PCBSETUP.UNDER_NETWORK = true;
  PCBSETUP.CHAT_DELAY = 30;
  SAVESTR(PCBSETUP.NODE_NUMBER, "2");
  SAVESTR(PCBSETUP.USERNET_PATH, "USERNET.DAT");
  write("USERNET.DAT", NODE("A", "1", "ANN LEE", "") + NODE("  ", " 2", "", "") +
                           NODE("R", "2", "CAROL KING", ""));
  CHECK_CHAT_REQUEST();
  std::string s = screen_text();
  // The request is found by the number in the record, which must equal this node's own "2". The
  // node announced is the place of that record in the file, here the third, and not the number in
  // it.
  EXPECT_NE(s.find("(CAROL KING) on node (3) wants to CHAT with you!"), std::string::npos) << s;
  EXPECT_FALSE(CHAT_POLL);
  // No further look at the node file for the rest of the run.
  write("USERNET.DAT", NODE("R", "2", "DAVE GROHL", ""));
  // 60 seconds are well past the delay of 30, so it is the cleared CHAT_POLL that prevents another
  // look, not the clock.
  pc_clock_advance_ms(60000);
  CHECK_CHAT_REQUEST();
  EXPECT_EQ(screen_text().find("DAVE GROHL"), std::string::npos);
}

TEST_F(NodeStatus, ChatRequestLooksOncePerDelay) {
  PCBSETUP.UNDER_NETWORK = true;
  PCBSETUP.CHAT_DELAY = 30;
  SAVESTR(PCBSETUP.NODE_NUMBER, "1");
  SAVESTR(PCBSETUP.USERNET_PATH, "USERNET.DAT");
  write("USERNET.DAT", NODE("A", "2", "NOBODY", ""));
  CHECK_CHAT_REQUEST();
  int32_t first = LAST_POLL;
  EXPECT_NE(first, 0);
  write("USERNET.DAT", NODE("R", "1", "EVE", ""));
  pc_clock_advance_ms(10000);
  CHECK_CHAT_REQUEST();
  // After 10 seconds the delay is not over: the file is not read and the time of the last look
  // stays. The 25 seconds added below make 35, and the waiting request is then found.
  EXPECT_EQ(LAST_POLL, first);
  EXPECT_EQ(screen_text().find("EVE"), std::string::npos);
  pc_clock_advance_ms(25000);
  CHECK_CHAT_REQUEST();
  EXPECT_NE(screen_text().find("(EVE) on node (1)"), std::string::npos);
}

TEST_F(NodeStatus, FlagFilesClearsTheCommandLine) {
  CMDLINE = "F MYFILE.ZIP";
  FLAG_FILES();
  // The parameter behind the command letter is used up as well, so nothing is left over in
  // CMDLINE.
  EXPECT_TRUE(CMDLINE.empty());
}
