// The sysop's two status rows below the scrolling window: who is on, speed, time, switches, help.
#pragma once

#include <cstdint>

#include "terminal/sysopcalls.h"   // STATUS_FORMATS


// Conferences the caller belongs to; this door never loads them, so none shows as joined.
constexpr uint8_t EXT_MEMBER = 128;
constexpr int MAX_CONFERENCES = 256;
struct EXTUSER_REC { uint8_t CONF[MAX_CONFERENCES]; };
extern int CONF_COUNT;
extern EXTUSER_REC EXTUSER;

// Called once by door start-up after the serial port is opened.
void INIT_STATUS_DISPLAY();
// Redraws both rows in the given format, then puts cursor and colour back.
void UPDATE_STATUS_DISPLAY(STATUS_FORMATS format);
// Clears the rows (local-mode shutdown only).
void DELETE_STATUS_DISPLAY();

void INIT_STATUS();
