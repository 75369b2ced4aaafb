// The player file Zorvane.ply and the ranking of the player table.
#pragma once

#include <string_view>

constexpr const char* PLAYER_FILE = "Zorvane.ply";
constexpr const char* PLACEHOLDER_NAME = "NOBODY YET";

// Reads the file, takes the backup, finds or adds the caller.
void GET_PLAYER_FILE();
void BACKUP_SCORES();
void RANK_PLAYERS();
void ENSURE_SCORES();
// Writes entries 1..TOT_NUM_PLAYERS to Zorvane.ply, whole: the new file takes the old one's
// place only once it is complete.
void WRITE_PLAYER_FILE();

// Several nodes share the player file. Its writers hold this lock (on the companion file
// Zorvane.lck, so that the rename of a rewrite cannot escape it) from the moment they look at
// the file until it is written; the calls nest. A node that cannot have it within
// PLAYER_LOCK_WAIT_MS (the line served meanwhile) ends on the fatal path, as does one that
// cannot open or lock the lock file at all (named, with what the door's account lacks).
constexpr const char* PLAYER_LOCK_FILE = "Zorvane.lck";
constexpr int PLAYER_LOCK_WAIT_MS = 30000;
void LOCK_PLAYER_FILE();
void UNLOCK_PLAYER_FILE();
// Under the lock, before a write: when another node has written the file since this one last
// read or wrote it, the table becomes the file's with the caller's entry (name, score, games)
// brought in by name, added as GET_PLAYER_FILE adds a new caller when it is not there. True
// when it had to be added. A file this node wrote last leaves the table as it is.
bool REFRESH_PLAYER_TABLE();
// The table as the file holds it, ranked as the game ranks it, no caller added: for showing
// the table outside a call. False when the file cannot be read.
bool READ_PLAYER_TABLE();
// No file seen yet, no lock held.
void INIT_PLAYERS();
bool IS_PLACEHOLDER(std::string_view name);
