// The descriptors the program was handed at its start (a host's line, its standard I/O).
#pragma once

// Notes the descriptors open now, before the program opens anything of its own, and gives a
// standard handle the host left closed the null device (the machine's start calls it first).
void pc_note_inherited_fds();
// Whether descriptor FD was open when the program started: handed over by whoever started it,
// not one the program opened itself (its own files and pipes take the lowest free numbers, so
// a number a host meant but did not pass may be the program's own by the time it is used).
// True for any open descriptor when the program's start did not look (tests).
bool pc_fd_inherited(int fd);
