// Every fixed screen of the game and the two layout helpers.
#pragma once

#include <string_view>

// SCO on row YAXIS from column 40 - len div 2 (never left of column 1), then a line end.
void CENTER_LINE(std::string_view SCO, int YAXIS);
// The start column CENTER_LINE uses.
int CENTER_COLUMN(int length);
// Three equal lines grown out from the screen's centre on rows 11..13.
void EXPAND3(std::string_view FIRST_LINE, std::string_view SEC_LINE, std::string_view THIRD_LINE);

void SHOW_OPENING_CRAP();
void INSTRUCTIONS();
void DRAW_MENU();
void HOW_SCORES_ARE_FIGURED();
void SHOW_GRID();
void SHOW_TIME();
// A status value at (COL, ROW) in the current colour, over a cleared field.
void SHOW_STATUS_VALUE(int col, int row, int value);
void FIVE_MINUTES_LEFT();
void CONGRATS();
void GIVE_LOGOFF_STUFF();
void USER_HUNG_UP();
void SHOW_ANSI_NOTICE();

// The title logo, rows 1..5 (prepared pieces, each sent with DISP).
void SHOW_TITLE_LOGO();
// A credit line on row 6 from column 21.
void SHOW_CREDIT_LINE();
