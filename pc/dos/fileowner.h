// The owner of the files a tool run by hand makes for the game: zvreset run as root must not
// leave a lock or a player file that the game's own account cannot open.
#pragma once

// Gives NAME, a file just made, the owner and group of LIKE and its read and write bits, or
// with LIKE null those of NAME's directory (its owner's and group's bits only), as far as
// this account may give them; nothing changes when it may not. True when NAME has them.
bool dos_own_like(const char* name, const char* like);
