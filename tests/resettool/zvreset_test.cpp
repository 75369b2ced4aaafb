// ZVRESET run as the sysop runs it: in the game's directory, no arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test runs the real zvreset binary through a shell in an empty scratch directory of its own,
// then judges it by exit code, standard output and the bytes left on disk. RUN_IN starts the
// program and returns once it has ended, so SLURP sees the finished files, which are compared with
// the table EXPECTED builds. Standard error is thrown away, so nothing here checks it.
struct RUN_RESULT {
  int exit_code;
  std::string out;
};

// ARGS goes in unquoted, so the shell splits it into words; DIR sits in single quotes and must not
// contain one. An exit code of -1 means the shell did not start or did not exit normally.
RUN_RESULT RUN_IN(const fs::path& dir, const std::string& args = "") {
  std::string cmd = "cd '" + dir.string() + "' && DOS_CONSOLE=none '" ZVRESET_BIN "' " + args + " 2>/dev/null";
  RUN_RESULT r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string SLURP(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Ten entries of three lines each, 18 bytes an entry, so 180 bytes in all.
std::string EXPECTED() {
  std::string s;
  for (int i = 0; i < 10; ++i) s += "NOBODY YET\r\n0\r\n0\r\n";
  return s;
}

class ZvResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running side by side out of each other's directory.
    dir = fs::temp_directory_path() / ("zvreset-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

}  // namespace

TEST_F(ZvResetTest, WritesThirtyLinesUnderTheGamesNameAndSaysNothing) {
  RUN_RESULT r = RUN_IN(dir);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(fs::exists(dir / "Zorvane.ply"));
  EXPECT_EQ(SLURP(dir / "Zorvane.ply"), EXPECTED());
  // beside it only the nodes' lock, which it took as they do
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Zorvane.lck", "Zorvane.ply"}));
}

TEST_F(ZvResetTest, ReplacesAPlayedFileWhateverTheCaseOfItsNameAndLeavesTheDateAlone) {
  // Well over 2000 bytes against the new table's 180, so a tail left from the old text would show.
  std::ofstream(dir / "zorvane.ply", std::ios::binary)
      << "MARY JONES\r\n14\r\n2\r\nA VERY LONG NAME THAT GOES ON\r\n9999\r\n5\r\n"
      << std::string(2000, 'x') << "\r\n";
  std::ofstream(dir / "Zorvane.dte", std::ios::binary) << "91\r\n06\r\n25\r\n";
  // The second run starts from a file already reset, with the first run's leftovers beside it.
  for (int run = 0; run < 2; ++run) {
    RUN_RESULT r = RUN_IN(dir);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(SLURP(dir / "zorvane.ply"), EXPECTED()) << "run " << run;
  }
  // Where the file system ignores case both names exist but are one file, which equivalent() lets
  // pass.
  EXPECT_FALSE(fs::exists(dir / "Zorvane.ply") && fs::exists(dir / "zorvane.ply") &&
               !fs::equivalent(dir / "Zorvane.ply", dir / "zorvane.ply"))
      << "a second player file was created beside the first";
  EXPECT_EQ(SLURP(dir / "Zorvane.dte"), "91\r\n06\r\n25\r\n");
}

TEST_F(ZvResetTest, AFileThatCannotBeCreatedIsARunTimeErrorWithANonZeroExit) {
  fs::create_directory(dir / "Zorvane.ply");  // not a file: creating it fails whoever we are
  RUN_RESULT r = RUN_IN(dir);
  EXPECT_NE(r.exit_code, 0);
  // EXPECT_NE alone would accept RUN_IN's -1.
  EXPECT_GT(r.exit_code, 0) << "the run-time error's own number, not a crash";
  // The run-time's message reaches standard output, as at a DOS prompt.
  EXPECT_EQ(r.out.rfind("Runtime error ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" at "), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_directory(dir / "Zorvane.ply"));
}

TEST_F(ZvResetTest, HelpAndVersionAnswerAndLeaveThePlayedFileAlone) {
  const std::string played = "MARY JONES\r\n14\r\n2\r\n";
  std::ofstream(dir / "Zorvane.ply", std::ios::binary) << played;
  struct CASE { const char* args; const char* starts; };
  for (const CASE& c : {CASE{"--help", "Usage: zvreset\n"}, CASE{"--version", "zvreset "}}) {
    RUN_RESULT r = RUN_IN(dir, c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args;
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << c.args << ": " << r.out;
    EXPECT_EQ(SLURP(dir / "Zorvane.ply"), played) << c.args;
  }
  // Just the played file: neither option leaves a lock file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}
