// The settings' table: numbers read through it, and every place that names a setting (the
// sources, the options, the manual page, the guide) held to it.
#include "pc/host/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "pc/dos/dosmem.h"
#include "pc/dos/options.h"
#include "pc/console/video.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A name as documents write a family ("DOS_COMn", "DOS_DRIVE_x") made one of its members.
std::string member(std::string name) {
  if (!name.empty() && name.back() == 'n') name.back() = '1';
  if (!name.empty() && name.back() == 'x') name.back() = 'C';
  return name;
}

}  // namespace

TEST(Settings, NumbersAreTakenInTheirRangeElseTheDefaultOrTheNearestEnd) {
  struct Case {
    const char* name;
    const char* value;   // null: unset
    long want;
  } cases[] = {
      {"DOS_ROWS", nullptr, 25}, {"DOS_ROWS", "", 25},      {"DOS_ROWS", "50", 50},
      {"DOS_ROWS", "12", 12},    {"DOS_ROWS", "11", 25},    {"DOS_ROWS", "61", 25},
      {"DOS_ROWS", "50x", 25},   {"DOS_FILES", "3", 6},     {"DOS_FILES", "300", 255},
      {"DOS_FILES", "abc", 40},  {"DOS_MEMORY", "-5", 0},   {"DOS_MEMORY", "5000", 1020},
      {"DOS_MEMORY", "junk", 640}, {"DOS_HEAP", "0", 1},    {"DOS_COM2_IRQ", "5", 5},
      {"DOS_COM2_IRQ", "9", 0},
  };
  for (const Case& c : cases) {
    if (c.value) setenv(c.name, c.value, 1);
    else unsetenv(c.name);
    EXPECT_EQ(pc_setting_number(c.name), c.want) << c.name << "=" << (c.value ? c.value : "(unset)");
  }
  unsetenv("DOS_MEMORY");
}

// The units trust the table's ranges: the screen's rows end where its buffer does, and the
// memory pool's top KB stays below segment FFFFh.
TEST(Settings, TheRangesFitWhatTheUnitsHold) {
  EXPECT_EQ(pc_setting("DOS_ROWS")->MAX, VIDEO_MAX_ROWS);
  setenv("DOS_MEMORY", "99999", 1);
  INIT_DOSMEM();
  uint32_t largest = dos_largest_block();
  EXPECT_EQ(largest, uint32_t(pc_setting("DOS_MEMORY")->MAX) * 64);
  EXPECT_LE(0x100u + largest, 0x10000u);
  unsetenv("DOS_MEMORY");
  INIT_DOSMEM();
}

TEST(Settings, EveryNameTheSourcesAndOptionsReadIsInTheTable) {
  std::set<std::string> missing;
  std::regex lit("\"(DOS_[A-Z0-9_]*)");
  for (const char* dir : {"pc", "rtl", "support", "terminal", "door", "sysop", "game"})
    for (auto& e : fs::recursive_directory_iterator(fs::path(ZV_SOURCE_DIR) / dir)) {
      std::string text = read_text(e.path());
      for (std::sregex_iterator m(text.begin(), text.end(), lit), end; m != end; ++m) {
        std::string n = (*m)[1];
        // Names built from a stem ("DOS_COM0" with its digit set, "DOS_DRIVE_" + letter).
        if (!pc_setting(n.c_str()) && !pc_setting((n + "1").c_str()) &&
            !pc_setting((n + "C").c_str()) && !pc_setting((n + "1_IRQ").c_str()))
          missing.insert(e.path().filename().string() + ": " + n);
      }
    }
  for (int i = 0; i < HOST_OPTION_COUNT; ++i) {
    std::string s = HOST_OPTIONS[i].SETTING;
    if (s.empty()) continue;   // --dir: the working directory, no setting
    if (s.back() == '?') s.back() = 'C';
    if (!pc_setting(s.c_str())) missing.insert(std::string(HOST_OPTIONS[i].NAME) + ": " + s);
  }
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string all;
    for (auto& m : missing) all += m + "\n";
    return all;
  }();
}

// The manual page's ENVIRONMENT section has an entry for each setting and none the table
// lacks; a number's entry gives its default.
TEST(Settings, TheManualPageListsExactlyTheTable) {
  std::string man = read_text(fs::path(ZV_SOURCE_DIR) / "docs/man/zorvane.6");
  size_t a = man.find(".SH ENVIRONMENT"), b = man.find(".SH", a + 1);
  ASSERT_NE(a, std::string::npos);
  std::string env = man.substr(a, b - a);
  std::set<const HOST_SETTING*> named;
  std::regex item("\\.TP\n\\.BI? ((DOS_[A-Z0-9_]+)( n( _IRQ)?| x)?|COMSPEC)\n([^]*?)(?=\\.TP|$)");
  for (std::sregex_iterator m(env.begin(), env.end(), item), end; m != end; ++m) {
    std::string n = (*m)[1];
    n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
    const HOST_SETTING* s = pc_setting(member(n == "DOS_COMn_IRQ" ? "DOS_COM1_IRQ" : n).c_str());
    EXPECT_TRUE(s) << "the manual page names " << n << ", which the table lacks";
    if (!s) continue;
    named.insert(s);
    if (s->KIND == SET_NUMBER && s->DEFAULT) {
      EXPECT_NE((*m)[5].str().find(std::to_string(s->DEFAULT)), std::string::npos) << n;
    }
  }
  for (int i = 0; i < HOST_SETTING_COUNT; ++i)
    EXPECT_TRUE(named.count(&HOST_SETTINGS[i])) << HOST_SETTINGS[i].NAME << " has no entry";
}

// The guide sends the sysop to --help for the list; every setting it names must be one.
TEST(Settings, TheGuideNamesOnlySettingsOfTheTable) {
  std::string guide = read_text(fs::path(ZV_SOURCE_DIR) / "docs/sysop.md");
  std::regex name("DOS_[A-Z0-9_]*[A-Z0-9][nx]?");
  int seen = 0;
  for (std::sregex_iterator m(guide.begin(), guide.end(), name), end; m != end; ++m, ++seen)
    EXPECT_TRUE(pc_setting(member(m->str()).c_str())) << m->str();
  EXPECT_GT(seen, 0);
}
