// The daily play allowance and the date file Zorvane.dte.
#pragma once

constexpr const char* DATE_FILE = "Zorvane.dte";

// Reads the date file and runs the daily reset once for each field that moved on.
void GET_PLAY_DATE();
// The daily reset: today into the date file, the day's games of every player back to 0.
void WRITE_DATE();
// Today's date as the date file's three lines (YY, MM, DD), and nothing more.
void WRITE_DATE_FILE();
// True when the caller may start another game; otherwise shows the notice, waits for a key.
bool CHECK_GAMES();
// Full year of a two-digit year: 80..99 are 19xx, 00..79 are 20xx.
int FULL_YEAR(int yy);
