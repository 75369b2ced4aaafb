// Text files shown to the caller: the graphics and language variants of a name, macro
// expansion, the display formats, and paging with the "More:" prompt.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/types.h"

enum DISPLAY_FORMATS : uint8_t {
  DIR_COLORIZE = 0,       // file-directory lines through DISPLN_DIR
  DISPLAY_NORMAL = 1,     // macros expanded, then NEWLINE
  REMOVE_SEMICOLONS = 2,  // a leading ';' becomes a space
  NUMBER_LINES = 3        // "  7: " before each line, no macros
};

// Size of the block the file is read in.
constexpr uint16_t TEXTDISP_BUFSIZE = 12288;

void DISPLAY_FILE(std::string_view name);
// Shows the first variant of NAME that exists (NAME+"G"+LANGUAGE, NAME+"G" with graphics;
// NAME+LANGUAGE; NAME), quietly nothing when none can be opened.
void DISPLAY_FILE_RAW(std::string_view name, DISPLAY_FORMATS format);
// Called after each line: true when output is to stop. Asks "More:" once the page is full.
bool NOMORE();
// One line of a file-directory listing in colour, then NEWLINE.
void DISPLN_DIR(std::string_view line);

void INIT_TEXTDISP();
