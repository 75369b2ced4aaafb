// The sysop's function keys, Alt keys, arrows and page keys.
#pragma once

#include <cstdint>

#include "support/types.h"

// Reads the scan code that follows an extended key's 0 and acts on it.
void PROCESS_FUNCTION_KEYS();
// Performs one key's action, then redraws the status rows in the format the key asks for.
void DISPATCH_FUNCTION_KEY(uint8_t code);
// A switch beginning with "-" becomes " 0"; anything else becomes "-1".
void TOGGLE(CHAR2& sw);

// Scan codes of the keys the dispatcher knows.
constexpr uint8_t KEY_F3 = 61, KEY_F4 = 62, KEY_F5 = 63, KEY_F7 = 65, KEY_F8 = 66, KEY_F9 = 67,
                  KEY_F10 = 68, KEY_UP = 72, KEY_DOWN = 80, KEY_ALT_I = 23, KEY_ALT_P = 25,
                  KEY_ALT_F = 33, KEY_ALT_X = 45, KEY_ALT_N = 49, KEY_ALT_M = 50, KEY_ALT_B = 48,
                  KEY_SHIFT_F1 = 84, KEY_SHIFT_F10 = 93, KEY_HOME = 71, KEY_PGUP = 73, KEY_PGDN = 81;
