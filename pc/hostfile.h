// Host files and descriptors a BBS host hands the door by their host names and numbers: its drop
// file (read, never written), the directory that holds it and the caller's inherited
// descriptor. No DOS name translation: hosts give host paths.
#pragma once

#include <string>
#include <vector>

enum HOST_PATH_KIND { HOST_MISSING, HOST_REGULAR, HOST_DIRECTORY, HOST_OTHER };
// What PATH names (links followed, as the host's own path would be).
HOST_PATH_KIND host_path_kind(const std::string& path);
// The names of the entries of directory DIR (empty when it cannot be read).
std::vector<std::string> host_dir_entries(const std::string& dir);
// Reads the whole of the regular file PATH, at most MAX bytes, into OUT; opens it read-only and
// without blocking, so a pipe or device put in its place cannot hold the door up. False with
// ERR (the system's text, or "not a regular file" / "larger than N bytes") on failure.
bool host_read_file(const std::string& path, size_t max, std::string& out, std::string& err);

enum HOST_FD_KIND { HOST_FD_CLOSED, HOST_FD_SOCKET, HOST_FD_TERMINAL, HOST_FD_OTHER };
// What the inherited descriptor FD is.
HOST_FD_KIND host_fd_kind(int fd);
// Whether standard input is a terminal.
bool host_stdin_is_terminal();
