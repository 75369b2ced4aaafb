// The local console writer: the sysop's screen and keyboard.
// Two channels share the screen: the console channel (STDWRITE, STDOUT) goes through DOS
// console output, so the ANSI driver renders the caller's colours and cursor moves; the
// window writer (OUTPUT, bound to CONOUTPUT/CONFLUSH) draws plainly with the video BIOS in
// TEXTATTR and scrolls only rows WINDOW_Y1..WINDOW_Y2, so the status rows below stay put.
// Positions are whole-screen (column, row), counted from 1.
#pragma once

#include <cstdint>

#include "rtl/textfile.h"

extern uint8_t SCROLL_LINE;   // last row of the scrolling area; status rows lie below it
extern uint8_t WINDOW_Y1;     // first window row, always 1
extern uint8_t WINDOW_Y2;     // last window row: a line feed there scrolls
extern uint8_t TEXTATTR;      // attribute of the window writer, clearing and scrolling
extern uint8_t KEY_PENDING;   // scan code of an extended key, for the next READKEY
extern bool DIRECTVIDEO;      // STDWRITE per character through int 29h; false: one DOS write
extern TEXTFILE STDOUT;       // DOS standard output, open for writing

// Start values, then the unit's start-up: OVCRT, rows from the video BIOS, FULLSCREEN,
// OUTPUT bound to the window writer, STDOUT opened.
void INIT_MINICRT();

void STDWRITE(const void* buffer, int count);
char READKEY();
bool KEYPRESSED();
void FULLSCREEN();
void SETSCROLLPOINT(uint8_t y);
void GOTOXY(uint8_t x, uint8_t y);
uint8_t WHEREX();
uint8_t WHEREY();
void CLRSCR();
void CLREOL();
void NORMALVIDEO();
void REVERSEVIDEO();
void BLINKVIDEO();
void SCROLLUP();

// The window writer's device operations for a text file; each returns 0.
int CONFLUSH(TEXTFILE& f);
int CONOUTPUT(TEXTFILE& f);
int CONOPEN(TEXTFILE& f);
