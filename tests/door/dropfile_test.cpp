// The drop files of today's hosts: what each format gives the door, how leniently it is read,
// what is refused, and the sysop's settings beside them.
#include "door/dropfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <unistd.h>

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "door/pcbfiles.h"
#include "door/startup.h"
#include "fixtures/node_builder.h"
#include "terminal/intrcomm.h"

namespace {

std::string host_file(const std::string& host, const std::string& name) {
  return node::read_file(std::string(ZV_SOURCE_DIR) + "/tests/door/fixtures/" + host + "/" + name);
}
std::string fixture(const std::string& name) { return host_file("wwiv-5.9", name); }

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
      // Past node 9: 0 for node 10, then letters from 11 on.
      {"DORINFO0.DEF", DROP_DORINFO, 10},    {"dorinfoa.def", DROP_DORINFO, 11},
      {"DORINFOZ.DEF", DROP_DORINFO, 36},    {"DORINFO00.DEF", DROP_NONE, 1},
      {"DORINFOAB.DEF", DROP_NONE, 1},       {"DORINFO_.DEF", DROP_NONE, 1},
      {"door32.sys.bak", DROP_NONE, 1},      {"/home/bbs/temp/", DROP_NONE, 1},
  };
  for (const Case& c : cases) {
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

// Each host's own files as they were written for a real call.
TEST(DropFile, EachHostsFilesAsTheyStand) {
  struct Case {
    const char* host;
    const char* file;
    DROP_FORMATS format;
    int node;             // from the name the host gives the file
    int comm_type;
    long handle;
    int com_port;
    const char* real_name;
    const char* alias;
    int minutes;
    const char* board;
    const char* sysop;
  };
  const Case cases[] = {
      {"synchronet-3.22a", "door32.sys.socket", DROP_DOOR32, 1, 2, 14, -1, "Teresa Tester", "Tess Tester", 239, "", ""},
      {"synchronet-3.22a", "door32.sys.stdio", DROP_DOOR32, 1, 0, -1, -1, "Teresa Tester", "Tess Tester", 239, "", ""},
      {"synchronet-3.22a", "door.sys", DROP_DOORSYS, 1, -1, -1, 1, "Tess Tester", "Tess", 239, "", "Sam Sysop"},
      {"synchronet-3.22a", "dorinfo1.def", DROP_DORINFO, 1, -1, -1, 1, "TESS TESTER", "", 239, "ZORVANE TEST BED",
       "SAM SYSOP"},
      {"enigma-2d489bd", "door32.sys", DROP_DOOR32, 1, 2, -1, -1, "Kimberly Parker", "Kim Tester", 546, "", ""},
      {"enigma-2d489bd", "door.sys", DROP_DOORSYS, 1, -1, -1, 1, "Kimberly Parker", "Kim Tester", 256, "", "Sysop Dana"},
      {"enigma-2d489bd", "dorinfo1.def", DROP_DORINFO, 1, -1, -1, 1, "Kim Kim", "", 546, "ZV Door Test Bed", "Sysop Sysop"},
      {"enigma-2d489bd", "dorinfo0.def.node10", DROP_DORINFO, 10, -1, -1, 1, "Kim Kim", "", 546, "ZV Door Test Bed",
       "Sysop Sysop"},
      {"wwiv-5.9", "door32.sys", DROP_DOOR32, 1, 0, 4, -1, "Test Caller", "TEST USER", 99, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + "/" + c.file);
    DROP_INFO d = parsed(c.format, host_file(c.host, c.file), c.node);
    EXPECT_EQ(d.COMM_TYPE, c.comm_type);
    EXPECT_EQ(d.HANDLE, c.handle);
    EXPECT_EQ(d.COM_PORT, c.com_port);
    EXPECT_EQ(d.REAL_NAME, c.real_name);
    EXPECT_EQ(d.ALIAS, c.alias);
    EXPECT_EQ(d.MINUTES, c.minutes);
    EXPECT_EQ(d.BBS_NAME, c.board);
    EXPECT_EQ(d.SYSOP_NAME, c.sysop);
    EXPECT_EQ(d.NODE, c.format == DROP_DOOR32 || c.format == DROP_DOORSYS ? 1 : c.node);
    // The same file with a lone CR for every line end reads the same.
    std::string cr = host_file(c.host, c.file);
    std::string only_cr;
    for (size_t i = 0; i < cr.size(); ++i)
      if (!(cr[i] == '\n' && i > 0 && cr[i - 1] == '\r')) only_cr += cr[i] == '\n' ? '\r' : cr[i];
    DROP_INFO o = parsed(c.format, only_cr, c.node);
    EXPECT_EQ(o.REAL_NAME, d.REAL_NAME);
    EXPECT_EQ(o.MINUTES, d.MINUTES);
    EXPECT_EQ(o.SECURITY, d.SECURITY);
  }
}

TEST(DropFile, ReadLenientlyWhereHostsDiffer) {
  std::string crlf;
  for (auto& l : kDoor32) crlf += "  " + l + "   \r\n";  // blanks around every line
  std::string bare = lf_lines(kDoor32);
  bare.pop_back();  // no line end after the last line
  std::string cr_only;
  for (auto& l : kDoor32) cr_only += l + "\r";
  for (const std::string& bytes : {lf_lines(kDoor32), crlf, bare, lf_lines(kDoor32) + "\x1a", cr_only}) {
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
  l[5] = "Kim\x1b[2JParker";
  l[6] = "\x07\x08";
  DROP_INFO d = parsed(DROP_DOOR32, lf_lines(l));
  EXPECT_EQ(d.REAL_NAME, "Kim [2JParker");
  EXPECT_EQ(d.ALIAS, "");
  // A handle past any descriptor is kept as written, never cut to a smaller number.
  l = kDoor32;
  l[1] = "2147483648";
  EXPECT_EQ(parsed(DROP_DOOR32, lf_lines(l)).HANDLE, 2147483648L);
  l[1] = "-7";
  EXPECT_EQ(parsed(DROP_DOOR32, lf_lines(l)).HANDLE, -1);
  // The time left: minutes, except WWIV's DOOR32.SYS (seconds), more than a day's minutes, or
  // what TIME_UNIT says; whole minutes, at least one.
  struct Time {
    const char* host;
    const char* given;
    DROP_TIME_UNITS units;
    int minutes;
  } times[] = {
      {"ExampleBBS 1.0", "1", DROP_TIME_AUTO, 1},     {"ExampleBBS 1.0", "1440", DROP_TIME_AUTO, 1440},
      {"ExampleBBS 1.0", "1441", DROP_TIME_AUTO, 24}, {"ExampleBBS 1.0", "5940", DROP_TIME_AUTO, 99},
      {"ExampleBBS 1.0", "999999", DROP_TIME_AUTO, 1440},
      {"WWIV 5.9.0", "1080", DROP_TIME_AUTO, 18},     {"wwiv", "5940", DROP_TIME_AUTO, 99},
      {"WWIV 5.9.0", "30", DROP_TIME_AUTO, 1},        {"WWIVNET", "1080", DROP_TIME_AUTO, 1080},
      {"WWIV 5.9.0", "90", DROP_TIME_MINUTES, 90},    {"ExampleBBS 1.0", "1080", DROP_TIME_SECONDS, 18},
      {"Synchronet BBS for Linux  Version 3.22a", "239", DROP_TIME_AUTO, 239},
  };
  for (const Time& t : times) {
    l = kDoor32;
    l[3] = t.host;
    l[8] = t.given;
    DROP_INFO got;
    std::string err;
    ASSERT_TRUE(PARSE_DROP_FILE(DROP_DOOR32, lf_lines(l), 1, got, err, t.units)) << err;
    EXPECT_EQ(got.MINUTES, t.minutes) << t.host << " " << t.given;
  }
  // DORINFO's time is minutes unless TIME_UNIT says seconds.
  std::string di = fixture("dorinfo1.def");
  di.replace(di.find("\r\n99\r\n"), 6, "\r\n1080\r\n");
  EXPECT_EQ(parsed(DROP_DORINFO, di).MINUTES, 1080);
  DROP_INFO sec;
  std::string err;
  ASSERT_TRUE(PARSE_DROP_FILE(DROP_DORINFO, di, 1, sec, err, DROP_TIME_SECONDS)) << err;
  EXPECT_EQ(sec.MINUTES, 18);
  // ASCII is the only emulation without ANSI; DOOR.SYS says GR for it.
  l = kDoor32;
  l[9] = "0";
  EXPECT_FALSE(parsed(DROP_DOOR32, lf_lines(l)).ANSI);
  std::string doorsys = fixture("door.sys");
  EXPECT_FALSE(parsed(DROP_DOORSYS, doorsys.replace(doorsys.find("\nGR\n"), 4, "\nNG\n")).ANSI);
  // A local DOOR.SYS without its colon, with only the first 20 lines many hosts write.
  std::vector<std::string> ds;
  for (int i = 1; i <= 20; ++i) ds.push_back("0");
  ds[0] = "COM0";
  ds[9] = "PAT MORGAN";
  ds[14] = "30";
  ds[18] = "45";
  ds[19] = "GR";
  d = parsed(DROP_DOORSYS, lf_lines(ds));
  EXPECT_EQ(d.COM_PORT, 0);
  EXPECT_EQ(d.REAL_NAME, "PAT MORGAN");
  EXPECT_EQ(d.PAGE_LENGTH, 23);
  EXPECT_EQ(d.MINUTES, 45);
}

TEST(DropFile, BadFilesAreRefusedWithWhatIsWrong) {
  auto with = [](std::vector<std::string> l, size_t line, const std::string& v) {
    l[line - 1] = v;
    return lf_lines(l);
  };
  std::vector<std::string> short10(kDoor32.begin(), kDoor32.end() - 1);
  std::vector<std::string> nameless = kDoor32;
  nameless[5] = "";
  nameless[6] = " \x01";
  std::string no_names = lf_lines(nameless);
  std::string dorinfo = fixture("dorinfo1.def");
  struct Case {
    DROP_FORMATS format;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {DROP_DOOR32, "", "the file is empty"},
      {DROP_DOOR32, lf_lines(short10), "the file is short: 10 lines, DOOR32.SYS has at least 11"},
      {DROP_DOORSYS, fixture("pcboard.sys"), "binary"},
      {DROP_DOOR32, std::string("2\n5\0\n", 5) + lf_lines(short10), "binary"},
      // Text is never quoted (it could be anything, a password hash among it); short numbers are.
      {DROP_DOOR32, with(kDoor32, 2, "five"), "line 2 (comm handle) is not a number: (4 characters, not shown)"},
      {DROP_DOOR32, with(kDoor32, 1, "root:$6$Qx1/abcdefgh$0123456789:19000:0:99999:7:::"),
       "line 1 (comm type) is not a number: (50 characters, not shown)"},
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
       "line 12 (time left) is not a number: (4 characters, not shown)"},
      {DROP_DOORSYS, "hunter2\n" + fixture("door.sys").substr(5), "line 1 (COM port) is not COM0: .. COM3: (7 characters, not shown)"},
      {DROP_DORINFO, fixture("dorinfo1.def").replace(fixture("dorinfo1.def").find("38400 BAUD"), 5, "FAST!"),
       "line 5 (baud rate) is not a number"},
  };
  for (const Case& c : cases) {
    std::string err = refused(c.format, c.bytes);
    EXPECT_NE(err.find(c.says), std::string::npos) << "got: " << err << "\nwanted: " << c.says;
    for (const char* secret : {"$6$", "hunter2", "five", "lots"}) EXPECT_EQ(err.find(secret), std::string::npos) << err;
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
  node::Dir dir;
  int pipe_fds[2] = {-1, -1};
  void SetUp() override {
    for (const char* v : {"DOS_COM1", "DOS_COM2", "EXTCONF", "VELDEBUG", "CAPFILE", "DOS_FOLLOW_LINKS"}) unsetenv(v);
    stdin_is_a_line(true);
  }
  void TearDown() override { stdin_is_a_line(false); }
  // As a host that runs its doors on standard I/O starts one (a pipe here), or with standard
  // input no line at all (/dev/null).
  void stdin_is_a_line(bool line) {
    for (int& f : pipe_fds)
      if (f >= 0) close(f), f = -1;
    if (line) {
      ASSERT_EQ(pipe(pipe_fds), 0);
      dup2(pipe_fds[0], 0);
    } else {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      close(null);
    }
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
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int closed_fd = dup(sv[1]);
  close(closed_fd);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const std::string other = "ExampleBBS 1.0", sbbs = "Synchronet BBS for Linux  Version 3.22a", wwiv = "WWIV 5.9.0";
  struct Case {
    int comm_type;
    long handle;        // -2: the open socket, -3: a closed descriptor, -4: a listening socket
    const std::string& host;
    bool stdin_line;    // standard input a pipe, or /dev/null
    const char* dos_com1;
    bool local;
    const char* line;   // what DOS_COM1 gets; "fd:N" stands for the socket's number
  };
  const Case cases[] = {
      // A connected socket is the caller, "local" or not; telnet only as far as the host has it.
      {2, -2, other, true, nullptr, false, "fd:N,telnet=auto"},
      {0, -2, wwiv, false, nullptr, false, "fd:N,telnet=quiet"},
      {2, -2, sbbs, true, nullptr, false, "fd:N"},
      // No handle, a closed one, a listening one: the caller is on standard I/O when it is a line.
      {2, -1, other, true, nullptr, false, "stdio"},
      {2, 0, other, true, nullptr, false, "stdio"},
      {2, -3, other, true, nullptr, false, "stdio"},
      {2, -4, other, true, nullptr, false, "stdio"},
      {2, 2147483648L, other, true, nullptr, false, "stdio"},
      {0, -1, sbbs, true, nullptr, false, "stdio"},
      // "Local" with standard input no line: the console's caller.
      {0, -3, other, false, nullptr, true, nullptr},
      {0, 0, other, false, nullptr, true, nullptr},
      // The sysop's own line wins, over a handle that is not there and over an open socket.
      {0, -3, other, false, "tcp:127.0.0.1:9", false, "tcp:127.0.0.1:9"},
      {2, -1, other, false, "tcp:127.0.0.1:9", false, "tcp:127.0.0.1:9"},
      {2, -2, other, true, "fd:0", false, "fd:0"},
  };
  for (const Case& c : cases) {
    long handle = c.handle == -2 ? sv[0] : c.handle == -3 ? closed_fd : c.handle == -4 ? listener : c.handle;
    SCOPED_TRACE(std::to_string(c.comm_type) + " " + std::to_string(handle) + " " + c.host);
    std::vector<std::string> l = kDoor32;
    l[0] = std::to_string(c.comm_type);
    l[1] = std::to_string(handle);
    l[3] = c.host;
    dir.write("door32.sys", lf_lines(l));
    stdin_is_a_line(c.stdin_line);
    if (c.dos_com1) setenv("DOS_COM1", c.dos_com1, 1);
    else unsetenv("DOS_COM1");
    std::string path = dir.file("door32.sys");
    node::start({"NONE", path.c_str()});
    ASSERT_TRUE(FIND_DROP_FILE());
    LOAD_DROP_FILE();
    std::string want = c.line ? c.line : "";
    if (want.rfind("fd:N", 0) == 0) want = "fd:" + std::to_string(sv[0]) + want.substr(4);
    const char* got = getenv("DOS_COM1");
    EXPECT_EQ(LOCAL, c.local);
    EXPECT_EQ(COM_CHAN, c.local ? -1 : 0);
    EXPECT_EQ(got ? std::string(got) : std::string(), want);
    EXPECT_EQ(BAUDRATE.str(), c.local ? "Local" : "38400");
    // The default names the handle.
    EXPECT_EQ(USERNAME.str(), "Kimmy");
  }
  unsetenv("DOS_COM1");
  close(sv[0]);
  close(sv[1]);
  close(listener);
}

// No line in the drop file and none on standard input: the door cannot know where the caller
// is, and says so at once, naming what to set.
TEST_F(DropStart, NoLineAnywhereIsAClearError) {
  std::vector<std::string> no_handle = kDoor32;
  no_handle[1] = "-1";
  std::vector<std::string> big_handle = kDoor32;
  big_handle[1] = "2147483648";
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
    const char* give = "--line=LINE (or DOS_COM1)";
  } cases[] = {
      {"DORINFO1.DEF", fixture("dorinfo1.def"), "DORINFO1.DEF names COM1"},
      {"DOOR.SYS", fixture("door.sys"), "DOOR.SYS names COM1"},
      {"DOOR.SYS", "COM2:" + fixture("door.sys").substr(4), "DOOR.SYS names COM2", "--com2=LINE (or DOS_COM2)"},
      {"DOOR32.SYS", lf_lines(no_handle), "line 2 (comm handle) -1 names no descriptor"},
      // A handle past any descriptor, named as written.
      {"DOOR32.SYS", lf_lines(big_handle), "line 2 (comm handle) 2147483648 is not an open descriptor"},
  };
  for (const Case& c : cases) {
    dir.write(c.name, c.bytes);
    std::string path = dir.file(c.name);
    std::string want = "Error: " + path + ": " + c.says +
                       " and standard input is no line (a pty, socket or pipe): give the line with " + c.give;
    EXPECT_EXIT(
        {
          stdin_is_a_line(false);
          node::start({"NONE", path.c_str()});
          INIT();
        },
        ::testing::ExitedWithCode(99), "standard input is no line");
    std::string err = dir.read("$door.err");
    EXPECT_NE(err.find("Velkit 3.1 of 10-08-89\r\n " + want + "\r\n"), std::string::npos) << err;
    unlink(dir.file("$door.err").c_str());
    unlink(path.c_str());
  }
}

namespace {
// Sets the file's modification time SECONDS into the past.
void aged(const std::string& path, int seconds) {
  struct timespec t[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}
}  // namespace

// Which file a directory gives: a host's PCBOARD.SYS is no PCBoard node, the last door's drop
// files left beside this call's are passed over, the order is fixed.
TEST_F(DropStart, WhichDropFileADirectoryGives) {
  const PCB_SYS_REC rec = node::drop_file();
  const std::string pcb_sys = node::bytes_of(&rec, sizeof rec);
  struct File {
    const char* name;
    int age;   // seconds
  };
  struct Case {
    std::vector<File> files;
    const char* chosen;   // nullptr: a PCBoard node
  };
  const Case cases[] = {
      {{{"door32.sys", 0}, {"DORINFO1.DEF", 0}}, "door32.sys"},
      {{{"DORINFO1.DEF", 0}, {"door.sys", 0}}, "door.sys"},
      // WWIV's temporary directory: every format and a 144-byte PCBOARD.SYS of its own.
      {{{"pcboard.sys", 0}, {"door32.sys", 0}, {"door.sys", 0}, {"dorinfo1.def", 0}, {"chain.txt", 0}}, "door32.sys"},
      // A PCBoard node: PCBOARD.SYS as this door reads it and PCBOARD.DAT beside it.
      {{{"PCBOARD.SYS*", 0}, {"PCBOARD.DAT", 0}, {"door32.sys", 0}}, nullptr},
      {{{"PCBOARD.SYS*", 0}, {"door32.sys", 0}}, "door32.sys"},
      {{{"pcboard.sys", 0}, {"PCBOARD.DAT", 0}, {"door32.sys", 0}}, "door32.sys"},
      // Synchronet's node directory: the last door's DOOR32.SYS, this call's DOOR.SYS.
      {{{"DOOR32.SYS", 3 * 3600}, {"DOOR.SYS", 0}}, "DOOR.SYS"},
      {{{"DOOR32.SYS", 61}, {"DOOR.SYS", 30}}, "DOOR.SYS"},
      {{{"DOOR32.SYS", 50}, {"DOOR.SYS", 0}}, "DOOR32.SYS"},
      // Nodes past 9, as ENiGMA names them.
      {{{"dorinfoa.def", 0}, {"dorinfo0.def", 0}}, "dorinfo0.def"},
      {{{"dorinfoa.def", 0}, {"DORINFO1.DEF", 0}}, "DORINFO1.DEF"},
  };
  for (const Case& c : cases) {
    node::Dir d;
    ASSERT_EQ(chdir(dir.path.c_str()), 0);   // the door runs in its own directory
    std::string list;
    for (const File& f : c.files) {
      std::string name = f.name;
      bool pcb = !name.empty() && name.back() == '*';
      if (pcb) name.pop_back();
      list += name + " ";
      std::string bytes = pcb                                ? pcb_sys
                          : strcasecmp(name.c_str(), "pcboard.sys") == 0 ? fixture("pcboard.sys")
                          : strcasecmp(name.c_str(), "door.sys") == 0     ? fixture("door.sys")
                          : name.find("DAT") != std::string::npos         ? std::string("PCBoard data\r\n")
                          : name.find("32") != std::string::npos          ? lf_lines(kDoor32)
                                                                          : fixture("dorinfo1.def");
      d.write(name, bytes);
      aged(d.file(name), f.age);
    }
    SCOPED_TRACE(list);
    node::start({"NONE", d.path.c_str()});
    EXPECT_EQ(FIND_DROP_FILE(), c.chosen != nullptr);
    if (c.chosen) {
      EXPECT_EQ(DROP_FILE_PATH, d.file(c.chosen));
    }
  }
  // Named by its path, the drop file is read even beside a PCBoard node's files.
  dir.write("PCBOARD.SYS", pcb_sys);
  dir.write("PCBOARD.DAT", "PCBoard data\r\n");
  dir.write("DORINFO1.DEF", fixture("dorinfo1.def"));
  std::string path = dir.file("DORINFO1.DEF");
  node::start({"NONE", path.c_str()});
  ASSERT_TRUE(FIND_DROP_FILE());
  EXPECT_EQ(DROP_FILE_FORMAT, DROP_DORINFO);
  // The old form is left alone.
  node::start({"NONE", "C:\\"});
  EXPECT_FALSE(FIND_DROP_FILE());
}

// Drop files the door does not trust: only stale ones in a directory, a stale one named, a
// link where links are not allowed. One clear line, nothing of the file quoted.
TEST_F(DropStart, StaleFilesAndLinksAreRefused) {
  node::Dir host;
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  host.write("door32.sys", lf_lines(kDoor32));
  host.write("DOOR.SYS", fixture("door.sys"));
  aged(host.file("door32.sys"), 2 * 3600 + 5);
  aged(host.file("DOOR.SYS"), 3 * 3600);
  host.write("secret", "root:$6$Qx1/abcdefgh$0123456789:19000:0:99999:7:::\n");
  chmod(host.file("secret").c_str(), 0600);
  ASSERT_EQ(symlink(host.file("secret").c_str(), dir.file("door32.sys").c_str()), 0);
  struct Case {
    std::string arg;
    const char* follow;
    std::string says;
  } cases[] = {
      {host.path, nullptr,
       "no drop file in " + host.path + " was written for this call: the newest, door32.sys, is 2 hours old "
       "(name the drop file itself)"},
      {host.file("DOOR.SYS"), nullptr,
       "invalid drop file " + host.file("DOOR.SYS") + ": written 3 hours before the door started, not for this "
       "call (a host writes it just before it starts the door)"},
      {dir.file("door32.sys"), nullptr,
       "invalid drop file " + dir.file("door32.sys") + ": a symbolic link (set DOS_FOLLOW_LINKS=ON to follow it)"},
      {dir.file("door32.sys"), "ON",
       "invalid drop file " + dir.file("door32.sys") + ": the file is short: 1 lines, DOOR32.SYS has at least 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EXIT(
        {
          if (c.follow) setenv("DOS_FOLLOW_LINKS", c.follow, 1);
          node::start({"NONE", c.arg.c_str()});
          INIT();
        },
        ::testing::ExitedWithCode(99), "");
    std::string err = dir.read("$door.err");
    EXPECT_NE(err.find("Velkit 3.1 of 10-08-89\r\n Error: " + c.says + "\r\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("$6$"), std::string::npos) << err;
    EXPECT_EQ(err.find("root"), std::string::npos) << err;
    unlink(dir.file("$door.err").c_str());
  }
}

// A pty on standard input is the caller's, as hosts that run doors on standard I/O give one.
TEST_F(DropStart, AComPortWithoutALineTakesAPtyOnStandardInput) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  dup2(slave, 0);
  dir.write("DORINFO1.DEF", fixture("dorinfo1.def"));
  std::string path = dir.file("DORINFO1.DEF");
  node::start({"NONE", path.c_str()});
  ASSERT_TRUE(FIND_DROP_FILE());
  LOAD_DROP_FILE();
  EXPECT_FALSE(LOCAL);
  EXPECT_STREQ(getenv("DOS_COM1"), "stdio");
  unsetenv("DOS_COM1");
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

// The guide's "One caller, one entry": with the NAME it gives for each host and drop file, the
// caller has one name (the player file compares them in upper case) whatever the kind.
TEST_F(DropStart, OneCallerOneNamePerHostWithTheGuidesNameSetting) {
  struct Kind {
    const char* fixture;
    const char* as;     // the name the host writes it under
    bool real;          // NAME = REAL
  };
  struct Host {
    const char* dir;
    std::vector<Kind> kinds;
    const char* name;
  } hosts[] = {
      {"synchronet-3.22a",
       {{"door32.sys.socket", "door32.sys", false}, {"door.sys", "door.sys", true}, {"dorinfo1.def", "dorinfo1.def", false}},
       "TESS TESTER"},
      {"enigma-2d489bd", {{"door32.sys", "door32.sys", false}, {"door.sys", "door.sys", false}}, "KIM TESTER"},
      {"wwiv-5.9",
       {{"door32.sys", "door32.sys", false}, {"door.sys", "door.sys", false}, {"dorinfo1.def", "dorinfo1.def", false}},
       "TEST USER"},
  };
  for (const Host& h : hosts) {
    for (const Kind& k : h.kinds) {
      SCOPED_TRACE(std::string(h.dir) + "/" + k.fixture);
      node::Dir d;
      ASSERT_EQ(chdir(dir.path.c_str()), 0);
      d.write(k.as, host_file(h.dir, k.fixture));
      dir.write("DOOR.CFG", k.real ? "I\r\nNAME = REAL\r\n" : "I\r\nNAME = ALIAS\r\n");
      std::string path = d.file(k.as);
      node::start({"DOOR.CFG", path.c_str()});
      setenv("DOS_COM1", "none", 1);   // the line is not what this is about
      ASSERT_TRUE(FIND_DROP_FILE());
      LOAD_DROP_FILE();
      std::string got = USERNAME.str();
      for (char& ch : got) ch = char(toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(got, h.name);
      unsetenv("DOS_COM1");
    }
  }
}
