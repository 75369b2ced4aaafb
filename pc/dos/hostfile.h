// Host files and descriptors a BBS host hands the door by their host names and numbers: its drop
// file (read, never written), the directory that holds it and the caller's inherited
// descriptor. No DOS name translation: hosts give host paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum HOST_PATH_KIND { HOST_MISSING, HOST_REGULAR, HOST_DIRECTORY, HOST_OTHER };
// What PATH names (links followed, as the host's own path would be).
HOST_PATH_KIND host_path_kind(const std::string& path);
// The names of the entries of directory DIR (empty when it cannot be read).
std::vector<std::string> host_dir_entries(const std::string& dir);
// Reads the whole of the regular file PATH, at most MAX bytes, into OUT; opens it read-only and
// without blocking, so a pipe or device put in its place cannot hold the door up. A symbolic
// link is refused unless FOLLOW_LINKS. False with ERR (the system's text, or "not a regular
// file" / "a symbolic link" / "larger than N bytes") on failure.
bool host_read_file(const std::string& path, size_t max, std::string& out, std::string& err,
                    bool follow_links = true);
// Size in bytes of the file PATH (links followed), -1 when there is none.
int64_t host_file_size(const std::string& path);
// Seconds between the last change of the file PATH's content and now on the host's own clock
// (never the door's emulated one); 0 for a file from the future or none at all.
int64_t host_file_age(const std::string& path);

enum HOST_FD_KIND { HOST_FD_CLOSED, HOST_FD_SOCKET, HOST_FD_LISTENING, HOST_FD_TERMINAL, HOST_FD_PIPE,
                    HOST_FD_OTHER };
// What the inherited descriptor FD is (CLOSED for a number no descriptor can have).
HOST_FD_KIND host_fd_kind(int64_t fd);
// Whether standard input is a line a caller can be on: a connected socket, a terminal or a pipe.
bool host_stdin_is_line();
// DOS_FOLLOW_LINKS=ON: the sysop lets the door's files (the drop file among them) be links.
bool host_follow_links();
// Whether standard input is a terminal.
bool host_stdin_is_terminal();
