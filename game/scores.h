// The high-score lines, their screen and the bulletin; the end-of-game step.
#pragma once

#include "support/types.h"

void GET_HI_SCORES();
void HEADER_LINES();               // lines 1..9, line 8 with today's date
void BOTTOM_BULLETIN();            // rank lines 10..19 from the table
// A rank line for rank N from a name and score.
STRING75 RANK_LINE(int N, std::string_view name, std::string_view score);
void HIGH_SCORES();
void MAKE_HI_SCORE_BUL();
// Writes lines 1..19 to BULLETIN_FILE_NAME; nothing when that is empty.
void WRITE_BULLETIN();
