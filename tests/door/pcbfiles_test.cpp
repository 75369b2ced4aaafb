// PCBOARD.SYS and the USERS record: validity, derived values, and write-back byte for byte.
#include "door/pcbfiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "door/doorstate.h"
#include "door/pcbdat.h"
#include "fixtures/node_builder.h"
#include "support/tools.h"

namespace {

// These tests place raw images of PCBOARD.SYS and USERS in a directory, load them into the globals
// PCBSYS and USER, and compare what the save routines write back. The drop file is loaded first
// where both are used, since it supplies the user's record number and name. Most comparisons take
// the whole file, so a stray change outside the edited bytes also fails. Fatal paths run in a
// child process, and their files are examined afterwards.
class PcbFiles : public ::testing::Test {
 protected:
  node::Dir dir;
  void SetUp() override {
    node::start({"NONE", dir.path.c_str()});
    // The path is stored directly, which spares these tests a PCBOARD.DAT.
    SAVESTR(PCBSETUP.USERS_PATH, LONGSTRING(dir.file("USERS")));
  }
  void put_drop_file(const PCB_SYS_REC& r) { dir.write("PCBOARD.SYS", node::bytes_of(r)); }
};

TEST_F(PcbFiles, ValidityTest) {
  struct Case {
    const char* what;
    PCB_SYS_REC rec;
    bool valid;
  };
  PCB_SYS_REC blank_name = node::drop_file(" JOHN");
  PCB_SYS_REC ctrl_name = node::drop_file("\x01JOHN");
  PCB_SYS_REC del_name = node::drop_file("\x7FJOHN");
  PCB_SYS_REC inner_ctrl = node::drop_file("J\nO\x7FHN");
  PCB_SYS_REC blank_num = node::drop_file();
  // USERNUM is a two-byte binary number, and here its bytes are overwritten with text. Two blanks
  // read as 0x2020 = 8224 and "-1" as 0x312D = 12589, both refused, yet "1 " reads as 0x2031 =
  // 8241 and is accepted. The test therefore looks for particular byte patterns, not for a range.
  std::memcpy(&blank_num.USERNUM, "  ", 2);
  PCB_SYS_REC minus_one = node::drop_file();
  std::memcpy(&minus_one.USERNUM, "-1", 2);
  PCB_SYS_REC one_blank = node::drop_file();
  std::memcpy(&one_blank.USERNUM, "1 ", 2);
  PCB_SYS_REC offline = node::drop_file();
  // Blanks from offset 9 to the end of the 128-byte record give the form that
  // SAVE_OFFLINE_PCBSYS_FILE writes.
  std::memset(reinterpret_cast<char*>(&offline) + 9, ' ', 119);
  const Case cases[] = {
      {"ordinary", node::drop_file(), true},
      {"name starts with a blank", blank_name, false},
      {"name starts with a control code", ctrl_name, false},
      {"name starts with DEL", del_name, false},
      {"control codes inside the name", inner_ctrl, true},
      {"record number two blanks", blank_num, false},
      {"record number -1 as text", minus_one, false},
      {"record number 1 and a blank", one_blank, true},
      {"off-line form", offline, false},
      {"record number 0", node::drop_file("X", 0), true},
  };
  for (const Case& c : cases) EXPECT_EQ(PCBSYS_VALID(c.rec), c.valid) << c.what;
}

TEST_F(PcbFiles, InvalidDropFileEndsQuietlyAndDeletesTheDoorBatchPerOption) {
  const struct {
    char option;
    bool deleted;
  } cases[] = {{'-', true}, {'N', true}, {'R', true}, {'G', false}, {'X', false}, {'K', false}};
  for (const auto& c : cases) {
    // The batch file is written anew for each case because the one before may have deleted it.
    dir.write("$DOOR.BAT", "door\r\n");
    put_drop_file(node::drop_file(" "));
    OPTION = c.option;
    // Exit code 0 sets this ending apart from the fatal ones, which use 99.
    EXPECT_EXIT(LOAD_PCBSYS_FILE(), ::testing::ExitedWithCode(0), "") << c.option;
    EXPECT_EQ(!dir.has("$DOOR.BAT"), c.deleted) << c.option;
    // The message was shown in the child process, whose screen the parent cannot see, so it is
    // looked up in the saved screen file.
    EXPECT_NE(dir.read("screen.txt").find("User not logged in or Invalid PCBOARD.SYS!"), std::string::npos);
    // Nothing is written back: the drop file stays as the BBS left it.
    EXPECT_EQ(dir.read("PCBOARD.SYS"), node::bytes_of(node::drop_file(" ")));
    EXPECT_FALSE(dir.has("$door.err"));
  }
}

TEST_F(PcbFiles, EmptyDropFileIsInvalidNotAFault) {
  dir.write("PCBOARD.SYS", "");
  // A short read is no error in itself: the record keeps its start-up bytes, fails the validity
  // test and ends the door with code 0.
  EXPECT_EXIT(LOAD_PCBSYS_FILE(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir.read("PCBOARD.SYS"), "");
}

TEST_F(PcbFiles, MissingDropFileIsFatal) {
  EXPECT_EXIT(LOAD_PCBSYS_FILE(), ::testing::ExitedWithCode(99), "");
  std::string err = dir.read("$door.err");
  EXPECT_NE(err.find(" Error: Can't open: " + std::string(SYSFILE_PATH.sv()) + "\r\n"), std::string::npos) << err;
}

TEST_F(PcbFiles, DerivedValues) {
  PCB_SYS_REC r = node::drop_file("JOHN DOE");
  r.CONNECTBPS.put("2400");
  r.GRAPHICS = 'N';
  // The tab becomes a blank and is then trimmed, which leaves "JOHN".
  r.FIRSTNAME.put("JOHN\t");
  r.SLANGUAGE.put(".SP");
  put_drop_file(r);
  LOAD_PCBSYS_FILE();
  EXPECT_FALSE(LOCAL);
  EXPECT_EQ(BAUDRATE.str(), "2400");
  EXPECT_FALSE(GRAPHICS);
  EXPECT_EQ(FIRST_NAME.str(), "JOHN");
  EXPECT_EQ(LANGUAGE.str(), ".SP");

  // Loading a second time with opposite values shows that both flags are set from the file and not
  // merely left at their defaults.
  r.CONNECTBPS.put("Local");
  r.GRAPHICS = 'Y';
  put_drop_file(r);
  LOAD_PCBSYS_FILE();
  EXPECT_TRUE(LOCAL);
  EXPECT_TRUE(GRAPHICS);
  EXPECT_EQ(BAUDRATE.str(), "Local");
}

TEST_F(PcbFiles, DropFileRoundTripChangesOnlyWhatChanged) {
  PCB_SYS_REC r = node::drop_file();
  put_drop_file(r);
  LOAD_PCBSYS_FILE();
  // The two bytes differ, so their order shows: the low byte 0x34 goes to offset 78 and the high
  // byte 0x12 to offset 79.
  PCBSYS.TIME_CREDIT = 0x1234;
  SAVE_PCBSYS_FILE();
  std::string want = node::bytes_of(r);
  want[78] = 0x34;
  want[79] = 0x12;
  EXPECT_EQ(dir.read("PCBOARD.SYS"), want);
}

TEST_F(PcbFiles, ShortDropFileKeepsTheStartUpBytesAndIsWrittenWhole) {
  std::string hundred = node::bytes_of(node::drop_file()).substr(0, 100);
  dir.write("PCBOARD.SYS", hundred);
  LOAD_PCBSYS_FILE();
  SAVE_PCBSYS_FILE();
  // The 28 bytes that the file lacked are written as blanks, which brings it to the full 128.
  EXPECT_EQ(dir.read("PCBOARD.SYS"), hundred + std::string(28, ' '));
}

TEST_F(PcbFiles, LongDropFileReadsOnlyTheRecord) {
  std::string rec = node::bytes_of(node::drop_file());
  // The 300 extra bytes must neither reach PCBSYS nor remain in the file after the save.
  dir.write("PCBOARD.SYS", rec + std::string(300, '\xEE'));
  LOAD_PCBSYS_FILE();
  EXPECT_EQ(node::bytes_of(PCBSYS), rec);
  SAVE_PCBSYS_FILE();
  EXPECT_EQ(dir.read("PCBOARD.SYS"), rec);
}

TEST_F(PcbFiles, BinaryDropFileComesBackByteForByte) {
  std::string bytes(128, '\0');
  // The values run from 255 down to 1 in steps of two, so no two bytes are alike before the edits
  // below, and control codes and high codes both occur.
  for (int i = 0; i < 128; i++) bytes[size_t(i)] = char(255 - i * 2);
  bytes[84] = 'Z';                        // a name, so the file is taken
  bytes[23] = 3, bytes[24] = 0;
  dir.write("PCBOARD.SYS", bytes);
  LOAD_PCBSYS_FILE();
  EXPECT_EQ(node::bytes_of(PCBSYS), bytes);
  SAVE_PCBSYS_FILE();
  EXPECT_EQ(dir.read("PCBOARD.SYS"), bytes);
}

TEST_F(PcbFiles, OfflineFormBlanksAllButTheFirstLine) {
  PCB_SYS_REC r = node::drop_file();
  r.SYSOP_NEXT = 'X';
  put_drop_file(r);
  LOAD_PCBSYS_FILE();
  SAVE_OFFLINE_PCBSYS_FILE();
  std::string got = dir.read("PCBOARD.SYS");
  EXPECT_EQ(got, node::bytes_of(r).substr(0, 9) + std::string(119, ' '));
  PCB_SYS_REC back;
  // The form just written is given back to the validity test: a door started on an off-line drop
  // file has to refuse it.
  std::memcpy(&back, got.data(), sizeof back);
  EXPECT_FALSE(PCBSYS_VALID(back));
}

TEST_F(PcbFiles, UserRecordRoundTripChangesOnlyWhatChanged) {
  std::string users = node::users_file(3);
  dir.write("USERS", users);
  // Record numbers start at 1, so record 2 occupies bytes 400 to 799.
  PCBSYS.USERNUM = 2;
  LOAD_USER_REC();
  EXPECT_EQ(node::bytes_of(USER), users.substr(400, 400));
  USER.PAGELEN = 50;
  USER.LASTUSED = 0x0102;
  // ABORTED sends the save through the conference rule tested further down; the expected bytes
  // show that this record's conference is left alone.
  PROTOCOL = ABORTED;
  SAVE_USER_REC();
  std::string want = users;
  want[400 + 110] = 50;
  // LASTUSED is stored low byte first at the odd offset 183, so the record has no padding before
  // it.
  want[400 + 183] = 0x02;
  want[400 + 184] = 0x01;
  EXPECT_EQ(dir.read("USERS"), want);
}

TEST_F(PcbFiles, UserNameComesFromTheDropFileOutsideLocalMode) {
  dir.write("USERS", node::users_file(2));
  put_drop_file(node::drop_file("JANE ROE   "));
  LOAD_PCBSYS_FILE();
  LOAD_USER_REC();
  EXPECT_EQ(USERNAME.str(), "JANE ROE");

  // With LOCAL_MODE on, loading the user record must not replace a name that is already set.
  LOCAL_MODE = true;
  USERNAME = "SYSOP";
  LOAD_USER_REC();
  EXPECT_EQ(USERNAME.str(), "SYSOP");
}

// The names the door takes have no control bytes; the BBS gets its own bytes back.
TEST_F(PcbFiles, NamesAreTakenWithControlBytesBlanked) {
  dir.write("USERS", node::users_file(2));
  // The literal is split after \x7F because a hex escape takes in the hex digits that follow, and
  // the 0 would become part of it.
  PCB_SYS_REC r = node::drop_file("X\r\n9999\x7F" "0\x1B[2J\x01");
  r.FIRSTNAME.put("X\n\tZ\x7F");
  put_drop_file(r);
  LOAD_PCBSYS_FILE();
  LOAD_USER_REC();
  // CR, LF, DEL and ESC turn into one blank apiece, so positions are kept; the blank made from the
  // final \x01 is trimmed.
  EXPECT_EQ(USERNAME.str(), "X  9999 0 [2J");
  EXPECT_EQ(FIRST_NAME.str(), "X  Z");
  SAVE_PCBSYS_FILE();
  // The blanking applies to the derived names alone. PCBSYS keeps the raw bytes, which is why the
  // saved file equals the original.
  EXPECT_EQ(dir.read("PCBOARD.SYS"), node::bytes_of(r));
}

TEST_F(PcbFiles, OnlyRecordsOneTo7999AreWrittenBack) {
  std::string users = node::users_file(2);
  dir.write("USERS", users);
  PCB_USER_REC rec = node::user_rec(9);
  for (int n : {0, -1, 8000, 8001, 32767}) {
    PUT_USER_REC(rec, n);
    EXPECT_EQ(dir.read("USERS"), users) << n;
  }
  PUT_USER_REC(rec, 7999);
  std::string got = dir.read("USERS");
  // The write starts at 7998 * 400 = 3199200, far past the old end, and extends the file to
  // 3199600 bytes. The size is asserted because substr throws when its start lies beyond the end.
  ASSERT_EQ(got.size(), size_t(7999) * 400);
  EXPECT_EQ(got.substr(7998 * 400), node::bytes_of(rec));
  EXPECT_EQ(got.substr(0, 800), users);
}

TEST_F(PcbFiles, Record8000IsReadButNotWrittenBack) {
  std::string users = node::users_file(1);
  users.resize(size_t(8000) * 400, '\0');
  std::string last = node::bytes_of(node::user_rec(8000));
  users.replace(size_t(7999) * 400, 400, last);
  dir.write("USERS", users);
  // Reading accepts 8000 while writing stops at 7999, so this record loads normally and its change
  // is dropped without a message.
  PCBSYS.USERNUM = 8000;
  LOAD_USER_REC();
  EXPECT_EQ(node::bytes_of(USER), last);
  USER.PAGELEN = 99;
  SAVE_USER_REC();
  EXPECT_EQ(dir.read("USERS"), users);
}

TEST_F(PcbFiles, UnreadableUserRecordIsFatal) {
  // The file has 1300 bytes: three whole records and a quarter of the fourth, which starts at
  // 1200.
  std::string users = node::users_file(3) + std::string(100, 'x');
  dir.write("USERS", users);
  struct {
    int n;
    const char* message;
  } cases[] = {
      {4, " Error: Error reading USER record\r\n"},   // only 100 bytes there
      {5, " Error: Error reading USER record\r\n"},   // past the end
      {0, " Error: Error reading USER record\r\n"},   // would lie before the file
      {-3, " Error: Error reading USER record\r\n"},
  };
  for (const auto& c : cases) {
    // An error file from the previous case would satisfy the search below.
    std::filesystem::remove(dir.file("$door.err"));
    PCB_USER_REC rec;
    EXPECT_EXIT(GET_USER_REC(rec, c.n), ::testing::ExitedWithCode(99), "") << c.n;
    EXPECT_NE(dir.read("$door.err").find(c.message), std::string::npos) << c.n;
    EXPECT_EQ(dir.read("USERS"), users);
  }
}

TEST_F(PcbFiles, MissingUsersFileIsFatalAtStartAndSilentAtShutdown) {
  PCBSYS.USERNUM = 1;
  EXPECT_EXIT(LOAD_USER_REC(), ::testing::ExitedWithCode(99), "");
  std::string err = dir.read("$door.err");
  EXPECT_NE(err.find(" Error: Can't open: " + dir.file("USERS") + "\r\n"), std::string::npos) << err;
  // This call runs in the test process itself, so it has to return and not exit, and it must not
  // create the file.
  SAVE_USER_REC();
  EXPECT_FALSE(dir.has("USERS"));
}

TEST_F(PcbFiles, SubscriptionLevel) {
  // The test clock stands at 25 June 2026.
  const struct {
    bool mode;
    const char* expdate;
    int level;
  } cases[] = {
      {true, "000000", 10}, {true, "260624", 5}, {true, "260625", 10}, {true, "260626", 10},
      {true, "991231", 10}, {true, "100101", 5}, {false, "260624", 10},
  };
  // Level 10 is the user's ordinary level and 5 the one for an expired subscription. The expiry
  // day itself still counts, "000000" means no expiry, and dates compare by their two-digit year,
  // so 991231 lies after 260625. With the mode off the date is ignored.
  for (const auto& c : cases) {
    PCB_USER_REC u = node::user_rec(1);
    u.EXPDATE.put(c.expdate);
    dir.write("USERS", node::bytes_of(u));
    PCBSETUP.SUBSCRIPTION_MODE = c.mode;
    PCBSYS.USERNUM = 1;
    LOAD_USER_REC();
    EXPECT_EQ(USERLEVEL, c.level) << c.mode << " " << c.expdate;
  }
}

TEST_F(PcbFiles, ConferenceAbove39SurvivesOnlyWithExtconf) {
  const struct {
    const char* extconf;  // nullptr: unset
    int16_t protocol;
    uint8_t conf;
    uint8_t written;
  } cases[] = {
      {nullptr, ABORTED, 45, 0},     {"on", ABORTED, 45, 45},     {"ON", LOGGING_OFF, 45, 45},
      {"OFF", LOGGING_OFF, 45, 0},   {nullptr, OPENING_DOOR, 45, 0}, {nullptr, ABORTED, 39, 39},
      {nullptr, ABORTED, 40, 0},     {nullptr, 0, 45, 45},
  };
  for (const auto& c : cases) {
    // The value of EXTCONF is matched without regard to case. Without "on", a conference of 40 or
    // more is written as 0 when PROTOCOL is ABORTED, LOGGING_OFF or OPENING_DOOR; with protocol 0
    // the number stays.
    if (c.extconf)
      setenv("EXTCONF", c.extconf, 1);
    else
      unsetenv("EXTCONF");
    dir.write("USERS", node::users_file(1));
    PCB_SYS_REC r = node::drop_file("JOHN", 1);
    r.CURCONF = c.conf;
    put_drop_file(r);
    LOAD_PCBSYS_FILE();
    LOAD_USER_REC();
    USER.CURCONF = c.conf;
    PROTOCOL = c.protocol;
    SAVE_USER_REC();
    SAVE_PCBSYS_FILE();
    std::string label = std::string(c.extconf ? c.extconf : "unset") + " " + std::to_string(c.protocol) +
                        " " + std::to_string(c.conf);
    // The conference is kept twice, at offset 192 of the user record and offset 65 of the drop
    // file, and both must receive the same value.
    EXPECT_EQ(uint8_t(dir.read("USERS")[192]), c.written) << label;
    EXPECT_EQ(uint8_t(dir.read("PCBOARD.SYS")[65]), c.written) << label;
  }
}

TEST_F(PcbFiles, UnwritableFilesAtShutdownAreSkipped) {
  // The drop file's place is a directory: nothing can replace it, and the sysop is told as
  // for any file the door could not create.
  std::filesystem::create_directory(dir.file("PCBOARD.SYS"));
  SAVE_PCBSYS_FILE();
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("PCBOARD.SYS")));
  std::string screen = node::screen_now();
  EXPECT_NE(screen.find(" DOS error [ACCESS DENIED] on file ["), std::string::npos) << screen;
  EXPECT_NE(screen.find("during [CREAT"), std::string::npos) << screen;   // the line wraps
  // A missing users file at this point is passed over and must not be created by the save.
  SAVESTR(PCBSETUP.USERS_PATH, LONGSTRING(dir.file("NOUSERS")));
  PCBSYS.USERNUM = 1;
  SAVE_USER_REC();
  EXPECT_FALSE(dir.has("NOUSERS"));
}

}  // namespace
