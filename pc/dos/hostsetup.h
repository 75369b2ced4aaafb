// What the set-up tool needs of the host, by host paths: a directory made with its parents and
// entered, absolute paths, the running program's own directory, and the terminal's lines.
#pragma once

#include <string>
#include <string_view>

// Makes PATH and any missing parent (as mkdir -p); false with ERR (the system's text).
bool host_make_dirs(const std::string& path, std::string& err);
// PATH made absolute, links resolved ("" when it does not exist).
std::string host_real_path(const std::string& path);
// Makes PATH the working directory; false with ERR.
bool host_enter_dir(const std::string& path, std::string& err);
// The directory of the running program itself ("" when the system does not say).
std::string host_program_dir();
// Whether PATH is a regular file this process may run.
bool host_is_program(const std::string& path);
// Writes TEXT to standard output, whole.
void host_write_stdout(std::string_view text);
// One line from standard input, its line end taken off; false at the end of input.
bool host_read_stdin_line(std::string& line);
