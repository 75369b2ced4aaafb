// Build step: the host entries of the sysop's guide (docs/sysop.md, "Today's hosts") as a header
// for zorvane-setup, so that what the set-up prints is what the guide says and its tests run.
// Each entry is a block of indented lines after a "<!-- install_test: host-KIND[-MODE] -->"
// line, with the paragraph just above it.
//   host_entries_gen GUIDE OUT_HEADER KIND...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ENTRY {
  std::string KIND, TITLE, INTRO, BLOCK;
};

// Markdown's code marks are left out for the terminal.
std::string plain(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '`') out += c;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: host_entries_gen GUIDE OUT_HEADER KIND...\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  const std::string marker = "<!-- install_test: host-";
  std::vector<ENTRY> entries;
  std::string line, title, paragraph, last;  // the paragraph being read, the one before
  bool in_hosts = false;
  ENTRY* open = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) in_hosts = line.rfind("## Today's hosts", 0) == 0;
    if (!in_hosts) continue;
    if (open) {
      if (line.rfind("    ", 0) == 0) {
        open->BLOCK += line + "\n";
        continue;
      }
      open = nullptr;
      last.clear();
    }
    if (line.rfind("### ", 0) == 0) {
      title = line.substr(4);
      paragraph.clear();
      last.clear();
    } else if (line.rfind(marker, 0) == 0) {
      std::string name = line.substr(marker.size(), line.find(" -->") - marker.size());
      entries.push_back({name.substr(0, name.find('-')), title, plain(paragraph.empty() ? last : paragraph), ""});
      paragraph.clear();
      open = &entries.back();
    } else if (line.empty()) {
      if (!paragraph.empty()) last = paragraph;
      paragraph.clear();
    } else {
      paragraph += line + "\n";
    }
  }
  for (int i = 3; i < argc; ++i) {
    bool found = false;
    for (const ENTRY& e : entries) found = found || e.KIND == argv[i];
    if (!found) {
      std::cerr << argv[1] << ": no host entry for " << argv[i] << " (<!-- install_test: host-" << argv[i] << " -->)\n";
      return 1;
    }
  }
  std::ostringstream out;
  out << "// Generated from docs/sysop.md by setuptool/gen/host_entries_gen.cpp; edit the guide.\n"
         "#pragma once\n\n"
         "struct GUIDE_ENTRY {\n  const char* KIND;\n  const char* TITLE;\n  const char* INTRO;\n  const char* BLOCK;\n};\n\n"
         "inline constexpr GUIDE_ENTRY GUIDE_ENTRIES[] = {\n";
  for (const ENTRY& e : entries)
    out << "    {R\"zv(" << e.KIND << ")zv\", R\"zv(" << e.TITLE << ")zv\",\n     R\"zv(" << e.INTRO << ")zv\",\n     R\"zv("
        << e.BLOCK << ")zv\"},\n";
  out << "};\n";
  std::ofstream o(argv[2]);
  o << out.str();
  return o ? 0 : 1;
}
