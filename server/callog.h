// The server's log: one line an event on standard error (the journal under systemd).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

void LOG_LINE(const std::string& text);
// "2026-12-31T20:15:07" in local time.
std::string LOG_TIME(time_t t);
// A caller's name as it goes in the log: quoted, anything but printable ASCII as \xNN.
std::string LOG_QUOTED(std::string_view s);
