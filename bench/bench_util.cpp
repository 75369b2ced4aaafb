/*
 * Stateless helpers for timing, file bytes, text and terminal output, where an unwritable file
 * ends the program but an unreadable one just yields an empty string.
 */
#include "bench/bench_util.h"

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace bench {

int64_t NOW_NS() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying, so the product is computed in 64 bits whatever the width of
  // time_t.
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void DIE(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(2);
}

std::string SLURP(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void SPIT(const fs::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << s;
  if (!f) DIE("cannot write " + p.string());
}

std::vector<std::string> LINES_OF(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\n', i);
    if (j == std::string::npos) j = s.size();
    std::string l = s.substr(i, j - i);
    // Also strips a CR ending a last line that has no LF; "a\r\n\r\nb" gives "a", "" and "b", and
    // a final LF adds no empty entry.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    i = j + 1;
  }
  return out;
}

double PERCENTILE(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Adding 0.5 rounds to the nearest index: ten values at 0.9 give 8.6, cut to 8, the ninth
  // smallest.
  size_t i = size_t(p * double(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

bool ENDS_WITH(const std::string& s, const std::string& t) {
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

const std::string PROMPT_ANY_KEY = "\x1b[1;1f\x1b[0;37m";
const std::string PROMPT_MENU = "\x1b[18;43f\x1b[0;37m";
const std::string PROMPT_GAME = "\x1b[2;60f\x1b[0;37m";

int SHOWN_COUNT(const std::string& out, int row, int col) {
  std::string at = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f ";
  // The last match wins, since a redrawn count appears later in the stream.
  size_t p = out.rfind(at);
  if (p == std::string::npos || p + at.size() >= out.size()) return -1;
  char c = out[p + at.size()];
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

std::vector<char*> C_STRINGS(const std::vector<std::string>& strs) {
  std::vector<char*> out;
  // Pointers go straight into the strings' own buffers, so changing STRS afterwards can leave them
  // dangling.
  for (const auto& s : strs) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace bench
