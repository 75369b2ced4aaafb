// The game's configuration file Zorvane.Cfg: five lines, read once at start-up.
#pragma once

constexpr const char* CONFIG_FILE_NAME = "Zorvane.Cfg";

void READ_CONFIG();
