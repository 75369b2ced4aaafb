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
// Creates or truncates Zorvane.ply and writes entries 1..TOT_NUM_PLAYERS.
void WRITE_PLAYER_FILE();
bool IS_PLACEHOLDER(std::string_view name);
