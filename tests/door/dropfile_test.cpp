// The drop files of today's hosts: what each format gives the door, how leniently it is read,
// what is refused, and the sysop's settings beside them.
#include "door/dropfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <unistd.h>

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/startup.h"
#include "fixtures/node_builder.h"
#include "terminal/intrcomm.h"

namespace {

// Reads a sample file in binary-exact form from the source tree, so line ends and zero bytes reach
// the parser as they stand.
std::string fixture(const std::string& name) {
  return node::read_file(std::string(ZV_SOURCE_DIR) + "/tests/door/fixtures/wwiv-5.9/" + name);
}

// Puts a line feed after every line, the last one included. Element n-1 of the list becomes line n
// of the file, which is how the indexes below match the line numbers in the messages.
std::string lf_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

// Parses bytes that should be accepted. The check is a non-fatal EXPECT because a function
// returning a value cannot use ASSERT; after a failure the caller still gets a record to compare,
// and the parser's message is in the output.
DROP_INFO parsed(DROP_FORMATS f, const std::string& bytes, int node = 1) {
  DROP_INFO d;
  std::string err;
  EXPECT_TRUE(PARSE_DROP_FILE(f, bytes, node, d, err)) << err;
  return d;
}

// Parses bytes that should be refused and hands back the message, so that the caller can check the
// reason as well as the refusal.
std::string refused(DROP_FORMATS f, const std::string& bytes) {
  DROP_INFO d;
  std::string err;
  EXPECT_FALSE(PARSE_DROP_FILE(f, bytes, 1, d, err)) << "accepted: " << bytes;
  return err;
}

// The example DOOR32.SYS of a host that does it by the book.
const std::vector<std::string> kDoor32 = {"2", "5", "38400", "ExampleBBS 1.0", "1", "Kim Parker",
                                          "Kimmy", "100", "58", "1", "1"};

}  // namespace

// Only the last path component counts, after either kind of slash. The node comes from the digits
// between DORINFO and .DEF, so 12 is read whole; no digits, a letter or a zero there makes the
// name no drop file at all.
TEST(DropFormat, KnownByNameInAnyCaseWithTheNodeOfDorinfo) {
  struct Case {
    const char* name;
    DROP_FORMATS format;
    int node;
  };
  const Case cases[] = {
      {"DOOR32.SYS", DROP_DOOR32, 1},        {"/home/bbs/temp/door32.sys", DROP_DOOR32, 1},
      {"Door.Sys", DROP_DOORSYS, 1},         {"C:\\NODE2\\DOOR.SYS", DROP_DOORSYS, 1},
      {"dorinfo1.def", DROP_DORINFO, 1},     {"DORINFO12.DEF", DROP_DORINFO, 12},
      {"PCBOARD.SYS", DROP_NONE, 1},         {"DORINFO.DEF", DROP_NONE, 1},
      {"DORINFOX.DEF", DROP_NONE, 1},        {"DORINFO0.DEF", DROP_NONE, 1},
      {"door32.sys.bak", DROP_NONE, 1},      {"/home/bbs/temp/", DROP_NONE, 1},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the call sets the node to 1 itself, even for a name it does not
    // recognize.
    int node = -1;
    EXPECT_EQ(DROP_FORMAT_OF(c.name, &node), c.format) << c.name;
    EXPECT_EQ(node, c.node) << c.name;
  }
}

TEST(DropFile, TheRealHostsThreeFilesAsTheyStand) {
  // A telnet caller marked comm type 0, the time left in seconds.
  DROP_INFO d = parsed(DROP_DOOR32, fixture("door32.sys"));
  // The parser keeps the comm type and the handle as given. Whether the caller is really local is
  // decided later, when LOAD_DROP_FILE looks at the handle.
  EXPECT_EQ(d.COMM_TYPE, 0);
  EXPECT_EQ(d.HANDLE, 4);
  EXPECT_EQ(d.BAUD, "38400");
  EXPECT_EQ(d.REAL_NAME, "Test Caller");
  EXPECT_EQ(d.ALIAS, "TEST USER");
  EXPECT_EQ(d.SECURITY, 100);
  EXPECT_EQ(d.MINUTES, 99);
  EXPECT_TRUE(d.ANSI);
  EXPECT_EQ(d.NODE, 1);
  EXPECT_EQ(d.RECORD, 2);

  d = parsed(DROP_DOORSYS, fixture("door.sys"));
  EXPECT_EQ(d.COM_PORT, 1);
  EXPECT_EQ(d.BAUD, "38400");
  EXPECT_EQ(d.NODE, 1);
  EXPECT_EQ(d.REAL_NAME, "Test Caller");
  EXPECT_EQ(d.ALIAS, "TEST USER");
  EXPECT_EQ(d.CITY, "Testville, CA");
  EXPECT_EQ(d.HOME_PHONE, "555-555-1212");
  EXPECT_EQ(d.SECURITY, 100);
  EXPECT_EQ(d.TIMES_ON, 13);
  EXPECT_EQ(d.LAST_DATE, "261224");
  EXPECT_EQ(d.MINUTES, 99);
  EXPECT_TRUE(d.ANSI);
  EXPECT_EQ(d.PAGE_LENGTH, 25);
  EXPECT_EQ(d.RECORD, 2);
  EXPECT_EQ(d.SYSOP_NAME, "The New Sysop");

  // CR LF lines, the whole names on the first-name lines and the last-name lines empty.
  d = parsed(DROP_DORINFO, fixture("dorinfo1.def"));
  EXPECT_EQ(d.BBS_NAME, "My WWIV BBS");
  EXPECT_EQ(d.SYSOP_NAME, "The New Sysop");
  EXPECT_EQ(d.COM_PORT, 1);
  EXPECT_EQ(d.BAUD, "38400");
  // This format has one caller's name, which lands in REAL_NAME and leaves ALIAS empty. An empty
  // last-name line adds no trailing blank.
  EXPECT_EQ(d.REAL_NAME, "TEST USER");
  EXPECT_EQ(d.ALIAS, "");
  EXPECT_EQ(d.CITY, "Testville, CA");
  EXPECT_TRUE(d.ANSI);
  EXPECT_EQ(d.SECURITY, 100);
  EXPECT_EQ(d.MINUTES, 99);
}

TEST(DropFile, ReadLenientlyWhereHostsDiffer) {
  std::string crlf;
  for (auto& l : kDoor32) crlf += "  " + l + "   \r\n";  // blanks around every line
  std::string bare = lf_lines(kDoor32);
  // The unterminated last line must still count: with only ten lines the file would be refused as
  // short.
  bare.pop_back();  // no line end after the last line
  // The last variant ends in 0x1A, the DOS end-of-file mark, which must not disturb the fields
  // before it.
  for (const std::string& bytes : {lf_lines(kDoor32), crlf, bare, lf_lines(kDoor32) + "\x1a"}) {
    DROP_INFO d = parsed(DROP_DOOR32, bytes);
    EXPECT_EQ(d.COMM_TYPE, 2);
    EXPECT_EQ(d.HANDLE, 5);
    EXPECT_EQ(d.REAL_NAME, "Kim Parker");
    EXPECT_EQ(d.ALIAS, "Kimmy");
    EXPECT_EQ(d.MINUTES, 58);
    EXPECT_EQ(d.SECURITY, 100);
  }
  // Control bytes in a name become blanks; a name of nothing else is no name.
  std::vector<std::string> l = kDoor32;
  // Only the escape byte turns into a blank. The "[2J" after it stays as harmless-looking text,
  // since without the escape byte it is no longer a terminal command.
  l[5] = "Kim\x1b[2JParker";
  l[6] = "\x07\x08";
  DROP_INFO d = parsed(DROP_DOOR32, lf_lines(l));
  EXPECT_EQ(d.REAL_NAME, "Kim [2JParker");
  EXPECT_EQ(d.ALIAS, "");
  // Minutes up to a day are minutes; above that they are seconds.
  struct Time {
    // Seconds are divided by 60 with the remainder dropped, and the result is capped at a day:
    // 1441 gives 24, 5940 gives 99, and 999999 would give 16666 but ends at 1440.
    const char* given;
    int minutes;
  } times[] = {{"1", 1}, {"1440", 1440}, {"1441", 24}, {"5940", 99}, {"999999", 1440}};
  for (const Time& t : times) {
    l = kDoor32;
    l[8] = t.given;
    EXPECT_EQ(parsed(DROP_DOOR32, lf_lines(l)).MINUTES, t.minutes) << t.given;
  }
  // ASCII is the only emulation without ANSI; DOOR.SYS says GR for it.
  l = kDoor32;
  l[9] = "0";
  EXPECT_FALSE(parsed(DROP_DOOR32, lf_lines(l)).ANSI);
  std::string doorsys = fixture("door.sys");
  // The line ends in the search text keep the match to a whole line, so a "GR" inside a name or a
  // city is not hit.
  EXPECT_FALSE(parsed(DROP_DOORSYS, doorsys.replace(doorsys.find("\nGR\n"), 4, "\nNG\n")).ANSI);
  // A local DOOR.SYS without its colon, with only the first 20 lines many hosts write.
  std::vector<std::string> ds;
  // Zeros fill the lines that do not matter here, so that numeric fields still parse. The lines
  // set below are 1 (port), 10 (name), 15 (security), 19 (minutes) and 20 (graphics).
  for (int i = 1; i <= 20; ++i) ds.push_back("0");
  ds[0] = "COM0";
  ds[9] = "PAT MORGAN";
  ds[14] = "30";
  ds[18] = "45";
  ds[19] = "GR";
  d = parsed(DROP_DOORSYS, lf_lines(ds));
  EXPECT_EQ(d.COM_PORT, 0);
  EXPECT_EQ(d.REAL_NAME, "PAT MORGAN");
  // The file stops before the page length, so 23 is the default and not something read.
  EXPECT_EQ(d.PAGE_LENGTH, 23);
  EXPECT_EQ(d.MINUTES, 45);
}

TEST(DropFile, BadFilesAreRefusedWithWhatIsWrong) {
  // Replaces one line, counted from 1 as the messages count. The list is a copy, so the good
  // original serves the next case unchanged.
  auto with = [](std::vector<std::string> l, size_t line, const std::string& v) {
    l[line - 1] = v;
    return lf_lines(l);
  };
  // Ten lines, one fewer than the eleven the format needs.
  std::vector<std::string> short10(kDoor32.begin(), kDoor32.end() - 1);
  std::vector<std::string> nameless = kDoor32;
  nameless[5] = "";
  // A blank and a control byte clean up to an empty alias. With the real name empty too, nothing
  // is left to call the caller by.
  nameless[6] = " \x01";
  std::string no_names = lf_lines(nameless);
  std::string dorinfo = fixture("dorinfo1.def");
  struct Case {
    DROP_FORMATS format;
    // A std::string, because one case contains a zero byte. That literal is given with its length
    // of 5; without it the text would end at the zero.
    std::string bytes;
    // Part of the expected message, found anywhere in the real one.
    const char* says;
  };
  // Leniency stops at blanks around a value: "58 min" is not cut down to 58. A time of 0 or -5 is
  // a proper number, so it gets a different message from text that is no number. Where a line is
  // at fault, the message names its number and field.
  const Case cases[] = {
      {DROP_DOOR32, "", "the file is empty"},
      {DROP_DOOR32, lf_lines(short10), "the file is short: 10 lines, DOOR32.SYS has at least 11"},
      {DROP_DOORSYS, fixture("pcboard.sys"), "binary"},
      {DROP_DOOR32, std::string("2\n5\0\n", 5) + lf_lines(short10), "binary"},
      {DROP_DOOR32, with(kDoor32, 2, "five"), "line 2 (comm handle) is not a number: \"five\""},
      {DROP_DOOR32, with(kDoor32, 9, "58 min"), "line 9 (time left) is not a number"},
      {DROP_DOOR32, with(kDoor32, 9, "0"), "line 9 (time left) gives no time left: 0"},
      {DROP_DOOR32, with(kDoor32, 9, "-5"), "gives no time left: -5"},
      {DROP_DOOR32, with(kDoor32, 1, "3"), "line 1 (comm type) must be 0, 1 or 2: 3"},
      {DROP_DOOR32, no_names, "no caller's name in it"},
      {DROP_DOOR32, with(kDoor32, 8, ""), "line 8 (security level) is not a number: \"\""},
      {DROP_DOORSYS, "COM1:\n" + fixture("door.sys").substr(5, 60), "the file is short"},
      {DROP_DOORSYS, "TCP\n" + fixture("door.sys").substr(5), "line 1 (COM port) is not COM0: .. COM3"},
      // The drivers serve COM1 to COM3: a fourth port is the drop file's error, not the driver's.
      {DROP_DOORSYS, "COM4:\n" + fixture("door.sys").substr(5), "line 1 (COM port) is not COM0: .. COM3: \"COM4:\""},
      {DROP_DORINFO, fixture("dorinfo1.def").replace(fixture("dorinfo1.def").find("COM"), 4, "COM4"),
       "line 4 (COM port) is not COM0 .. COM3: \"COM4\""},
      {DROP_DORINFO, dorinfo.replace(dorinfo.find("\r\n99\r\n"), 6, "\r\nlots\r\n"),
       "line 12 (time left) is not a number: \"lots\""},
      {DROP_DORINFO, fixture("dorinfo1.def").replace(fixture("dorinfo1.def").find("38400 BAUD"), 5, "FAST!"),
       "line 5 (baud rate) is not a number"},
  };
  for (const Case& c : cases) {
    std::string err = refused(c.format, c.bytes);
    EXPECT_NE(err.find(c.says), std::string::npos) << "got: " << err << "\nwanted: " << c.says;
  }
}

TEST(DropSettings, TheLinesAfterTheFirstAndTheirRefusals) {
  DROP_SETTINGS s;
  std::string err;
  // A file with only the driver's line is complete, and the three checks below are the defaults it
  // leaves.
  ASSERT_TRUE(PARSE_DROP_SETTINGS("INTERRUPT DRIVEN\r\n", s, err)) << err;
  EXPECT_FALSE(s.USE_REAL_NAME);
  EXPECT_EQ(s.TIMEOUT, 5);
  EXPECT_EQ(s.CALLER_LOG, "");
  // The first line is the driver's even when it looks like a setting; other lines without
  // "=" are comments.
  ASSERT_TRUE(PARSE_DROP_SETTINGS("NAME=nonsense\nsettings for the door follow\n name = real \n"
                                  "Sysop= Pat Morgan\nBOARD =The Code Cellar\r\n"
                                  "caller_log = /var/log/bbs/caller1\nTIMEOUT=0\n",
                                  s, err))
      << err;
  // Neither the case of the key or of REAL nor blanks around the line and the "=" matter. Had the
  // first line been taken as a setting, "nonsense" would have been refused.
  EXPECT_TRUE(s.USE_REAL_NAME);
  EXPECT_EQ(s.SYSOP, "Pat Morgan");
  EXPECT_EQ(s.BOARD, "The Code Cellar");
  // The value keeps its case, which matters for a path on a case-sensitive file system.
  EXPECT_EQ(s.CALLER_LOG, "/var/log/bbs/caller1");
  // Zero is a valid setting and must not be mistaken for an absent one, which would give 5.
  EXPECT_EQ(s.TIMEOUT, 0);
  struct Bad {
    const char* text;
    const char* says;
  } bad[] = {
      {"I\nNAME=HANDLE\n", "line 2: NAME must be REAL or ALIAS, not \"HANDLE\""},
      {"I\n\nTIMEOUT=five\n", "line 3: TIMEOUT must be minutes from 0 to 1440, not \"five\""},
      {"I\nTIMEOUT=-1\n", "TIMEOUT must be minutes"},
      {"I\nCALLERLOG=/tmp/x\n", "line 2: unknown setting \"CALLERLOG\""},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(PARSE_DROP_SETTINGS(b.text, s, err)) << b.text;
    EXPECT_NE(err.find(b.says), std::string::npos) << err;
  }
}

// ------------------------------------------------------------------ the door's start

namespace {

class DropStart : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so drop files left by one test are not
  // found by the next.
  node::Dir dir;
  void SetUp() override {
    // The environment belongs to the whole process. A DOS_COM1 left by an earlier test would count
    // as an explicit line and hide the choice under test.
    for (const char* v : {"DOS_COM1", "DOS_COM2", "EXTCONF", "VELDEBUG", "CAPFILE"}) unsetenv(v);
    // As a host starts a door: standard input is no terminal.
    int null = open("/dev/null", O_RDONLY);
    // With /dev/null as descriptor 0, a COM port without a line falls back to the standard I/O;
    // with a terminal there it is an error, as a later test shows.
    dup2(null, 0);
    close(null);
  }
};

}  // namespace

TEST_F(DropStart, DoorSysFillsTheStateWithTheAliasOrTheRealName) {
  dir.write("DOOR.SYS", fixture("door.sys"));
  // The first round has no NAME setting and shows the alias as the default; the second asks for
  // the real name and a shorter time-out.
  for (bool real : {false, true}) {
    dir.write("DOOR.CFG", real ? "INTERRUPT\r\nNAME=REAL\r\nTIMEOUT=3\r\n" : "INTERRUPT\r\n");
    // The directory is named, as a host that substitutes the node directory does.
    node::start({"DOOR.CFG", dir.path.c_str()});
    // Standard input is not the sysop's terminal here: COM1 gets the standard I/O.
    ASSERT_TRUE(FIND_DROP_FILE());
    EXPECT_EQ(DROP_FILE_PATH, dir.file("DOOR.SYS"));
    // Works on the file that FIND_DROP_FILE settled on, so the ASSERT on the find must hold before
    // this call.
    LOAD_DROP_FILE();
    EXPECT_TRUE(DROP_FILE_MODE);
    EXPECT_EQ(USERNAME.str(), real ? "Test Caller" : "TEST USER");
    EXPECT_EQ(FIRST_NAME.str(), real ? "Test" : "TEST");
    // The record's name field has a fixed width and is filled up with blanks, unlike USERNAME.
    EXPECT_EQ(PCBSYS.NAME.raw(), real ? "Test Caller              " : "TEST USER                ");
    EXPECT_EQ(USERLEVEL, 100);
    EXPECT_TRUE(GRAPHICS);
    EXPECT_EQ(PCBSYS.GRAPHICS, 'Y');
    EXPECT_EQ(+PCBSYS.TIME_LIMIT, 99);
    // Minutes since midnight: 14:30 is 870, the same moment that TIME_LOGGED holds as text.
    EXPECT_EQ(+PCBSYS.TIME_ON, 14 * 60 + 30);
    EXPECT_EQ(PCBSYS.TIME_LOGGED.raw(), "14:30");
    EXPECT_FALSE(LOCAL);
    // Channels count from 0, so COM1 is 0; a local caller has -1.
    EXPECT_EQ(COM_CHAN, 0);
    EXPECT_STREQ(getenv("DOS_COM1"), "stdio");
    EXPECT_EQ(BAUDRATE.str(), "38400");
    EXPECT_EQ(USER.PAGELEN, 25);
    EXPECT_EQ(USER.CITY.raw().substr(0, 13), "Testville, CA");
    EXPECT_EQ(PCBSTR(PCBSETUP.SYSOP_NAME).str(), "The New Sysop");
    EXPECT_EQ(PCBSTR(PCBSETUP.SYSTEM_NAME).str(), "the BBS");
    EXPECT_EQ(PCBSTR(PCBSETUP.CALLER_PATH).str(), "");
    EXPECT_EQ(PCBSTR(PCBSETUP.NODE_NUMBER).str(), "1");
    EXPECT_EQ(PCBSETUP.TIMEOUT_MINUTES, real ? 3 : 5);
    // LOAD_DROP_FILE put "stdio" there itself. Left in place, it would look like an explicit
    // choice in the second round.
    unsetenv("DOS_COM1");
  }
}

TEST_F(DropStart, Door32LineFromTheHandleAndAnExplicitLineWins) {
  // A socket pair gives a real, open socket without any network.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Duplicating and closing yields a descriptor number that is no longer open, for a host that
  // passes a stale handle.
  int closed_fd = dup(sv[1]);
  close(closed_fd);
  struct Case {
    int comm_type, handle;
    // Null means that the variable is not set before the start.
    const char* dos_com1;
    bool local;
    // The DOS_COM1 expected afterwards: "fd:N" stands for the handle of the case, and null means
    // that it stays unset.
    const char* line;
  };
  // An explicit DOS_COM1 wins over everything in the file. Otherwise type 2 takes the handle, and
  // type 0 is local only if the handle is not an open socket.
  const Case cases[] = {
      {2, sv[0], nullptr, false, "fd:N,telnet"},
      {0, sv[0], nullptr, false, "fd:N,telnet"},  // "local", but the socket is open
      {0, closed_fd, nullptr, true, nullptr},
      {0, 0, nullptr, true, nullptr},             // an open descriptor, but no socket
      {0, closed_fd, "tcp:127.0.0.1:9", false, "tcp:127.0.0.1:9"},
      {2, sv[0], "fd:0", false, "fd:0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> l = kDoor32;
    l[0] = std::to_string(c.comm_type);
    l[1] = std::to_string(c.handle);
    dir.write("door32.sys", lf_lines(l));
    // Set or cleared in every round, because the previous round may have left its own line in the
    // environment.
    if (c.dos_com1) setenv("DOS_COM1", c.dos_com1, 1);
    else unsetenv("DOS_COM1");
    std::string path = dir.file("door32.sys");
    node::start({"NONE", path.c_str()});
    ASSERT_TRUE(FIND_DROP_FILE());
    LOAD_DROP_FILE();
    std::string want = c.line ? c.line : "";
    // Puts the real handle in place of N: with handle 7, "fd:N,telnet" becomes "fd:7" plus
    // ",telnet", the text from index 4 on. "fd:0" does not match and stays.
    if (want.rfind("fd:N", 0) == 0) want = "fd:" + std::to_string(c.handle) + want.substr(4);
    const char* got = getenv("DOS_COM1");
    EXPECT_EQ(LOCAL, c.local) << c.comm_type << " " << c.handle;
    EXPECT_EQ(COM_CHAN, c.local ? -1 : 0);
    EXPECT_EQ(got ? std::string(got) : std::string(), want) << c.comm_type << " " << c.handle;
    EXPECT_EQ(BAUDRATE.str(), c.local ? "Local" : "38400");
    // The default names the handle.
    EXPECT_EQ(USERNAME.str(), "Kimmy");
  }
  close(sv[0]);
  close(sv[1]);
}

TEST_F(DropStart, ADirectoryWithPcboardSysIsAPcboardNode) {
  dir.write("door32.sys", lf_lines(kDoor32));
  dir.write("DORINFO1.DEF", fixture("dorinfo1.def"));
  node::start({"NONE", dir.path.c_str()});
  ASSERT_TRUE(FIND_DROP_FILE());
  // With two drop files in the directory, DOOR32.SYS is preferred to DORINFO1.DEF.
  EXPECT_EQ(DROP_FILE_PATH, dir.file("door32.sys"));
  EXPECT_EQ(DROP_FILE_FORMAT, DROP_DOOR32);
  dir.write("pcboard.SYS", fixture("pcboard.sys"));
  // Clears the earlier find, so that the same command line is searched afresh with PCBOARD.SYS now
  // present in mixed case.
  INIT_DROPFILE();
  EXPECT_FALSE(FIND_DROP_FILE());
  // Named by its path, the drop file is read even beside a PCBOARD.SYS.
  std::string path = dir.file("DORINFO1.DEF");
  node::start({"NONE", path.c_str()});
  ASSERT_TRUE(FIND_DROP_FILE());
  EXPECT_EQ(DROP_FILE_FORMAT, DROP_DORINFO);
  // The old form is left alone.
  node::start({"NONE", "C:\\"});
  // A DOS directory on the command line means a PCBoard start, so no drop file is looked for.
  EXPECT_FALSE(FIND_DROP_FILE());
}

TEST_F(DropStart, AComPortWithoutALineOnATerminalIsAClearError) {
  // DORINFO1.DEF's COM1 with nothing set for it, the door started from a terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  // The slave side of a pseudo-terminal can be opened only after grantpt and unlockpt.
  ASSERT_EQ(unlockpt(master), 0);
  // O_NOCTTY keeps the pseudo-terminal from becoming the test program's controlling terminal.
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  dir.write("DORINFO1.DEF", fixture("dorinfo1.def"));
  std::string path = dir.file("DORINFO1.DEF");
  // The statement runs in a child process, so neither the replaced standard input nor the exit
  // touches the test program. The pattern is anchored at both ends: standard error holds this one
  // line and nothing else.
  EXPECT_EXIT(
      {
        dup2(slave, 0);
        node::start({"NONE", path.c_str()});
        INIT();
      },
      ::testing::ExitedWithCode(99),
      "^Error: DOS_COM1 is not set for DORINFO1.DEF's COM1 and standard input is a terminal: "
      "set DOS_COM1 \\(stdio, fd:N or a device\\)\n$");
  // The child wrote the record into the shared directory, so it can be read here after the child's
  // end.
  std::string err = dir.read("$door.err");
  EXPECT_NE(err.find("Velkit 3.1 of 10-08-89\r\n Error: DOS_COM1 is not set for DORINFO1.DEF's COM1"),
            std::string::npos)
      << err;
  close(slave);
  close(master);
}

TEST_F(DropStart, DorinfoNodeFromItsNameAndTheBoardAndSysopFromItOrTheSettings) {
  std::string dorinfo;
  for (const char* l : {"The Code Cellar", "PAT", "MORGAN", "COM0", "0 BAUD,N,8,1", "0", "KIM",
                                          "PARKER", "Springfield", "0", "30", "45"})
    dorinfo += std::string(l) + "\r\n";
  // Both files have the same content, so the node can come only from the name. The lower number is
  // taken, and 2 also differs from the default node 1.
  dir.write("DORINFO3.DEF", dorinfo);
  dir.write("dorinfo2.def", dorinfo);
  // Without settings, the board and the sysop come from the file, with first and last name joined
  // by a blank; with them, the settings win.
  for (bool set : {false, true}) {
    dir.write("DOOR.CFG", set ? "BIOS\r\nBOARD = Night Owl\r\nSYSOP = Dana\r\n" : "BIOS\r\n");
    node::start({"DOOR.CFG", dir.path.c_str()});
    ASSERT_TRUE(FIND_DROP_FILE());
    EXPECT_EQ(DROP_FILE_PATH, dir.file("dorinfo2.def"));
    LOAD_DROP_FILE();
    EXPECT_EQ(PCBSTR(PCBSETUP.NODE_NUMBER).str(), "2");
    EXPECT_EQ(+PCBSYS.SNODENUM, 2);
    EXPECT_EQ(PCBSTR(PCBSETUP.SYSTEM_NAME).str(), set ? "Night Owl" : "The Code Cellar");
    EXPECT_EQ(PCBSTR(PCBSETUP.SYSOP_NAME).str(), set ? "Dana" : "PAT MORGAN");
    // COM0: the caller is at the console; graphics 0: no ANSI.
    EXPECT_TRUE(LOCAL);
    EXPECT_EQ(COM_CHAN, -1);
    EXPECT_EQ(BAUDRATE.str(), "Local");
    EXPECT_FALSE(GRAPHICS);
    // A local caller needs no line, so nothing is put into the environment.
    EXPECT_EQ(getenv("DOS_COM1"), nullptr);
    EXPECT_EQ(USERNAME.str(), "KIM PARKER");
    EXPECT_EQ(+PCBSYS.TIME_LIMIT, 45);
    EXPECT_EQ(USERLEVEL, 30);
  }
}
