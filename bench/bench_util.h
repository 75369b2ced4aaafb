// Small helpers every benchmark program shares: the clock, whole files, lines, percentiles,
// the door's key prompts as a caller sees them, and the argument lists handed to execve.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Monotonic time in nanoseconds.
int64_t NOW_NS();

// Says WHAT after the program's name on stderr and exits 2 (a benchmark cannot go on).
[[noreturn]] void DIE(const std::string& what);

// The whole file as bytes ("" where it cannot be read).
std::string SLURP(const std::filesystem::path& p);
// Writes S as the whole of P; a file that cannot be written ends the run.
void SPIT(const std::filesystem::path& p, const std::string& s);

// S split at LF, a CR before each LF dropped.
std::vector<std::string> LINES_OF(const std::string& s);

// The P-quantile of V (nearest rank), 0 for none.
double PERCENTILE(std::vector<double> v, double p);

bool ENDS_WITH(const std::string& s, const std::string& t);

// The key prompts end in a fixed way: the cursor placed, then the line editor's colour.
extern const std::string PROMPT_ANY_KEY;  // press any key, column 1 row 1
extern const std::string PROMPT_MENU;     // the menu choice
extern const std::string PROMPT_GAME;     // a guess digit, inside the board

// The count the board shows at column COL of screen row ROW ("ESC[row;colf d "), or -1.
int SHOWN_COUNT(const std::string& out, int row, int col);

// STRS as execve wants them: pointers into STRS, ending in a null one (STRS must outlive it).
std::vector<char*> C_STRINGS(const std::vector<std::string>& strs);

}  // namespace bench
