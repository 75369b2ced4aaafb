// A log of the machine's full paths, for finding out what a driver really did: DOS_TRACE lists
// what to log, comma-separated: uart (every register access the bus makes, with its value), pic
// (the controller's ports and each delivery), line (bytes the lines hand in and send out,
// modem-line changes); anything else in the list is the file to write (else zorvane.trace in
// the working directory). A trace turns the serial fast paths off, so it sees every access.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint8_t { TRACE_UART = 1, TRACE_PIC = 2, TRACE_LINE = 4 };
extern uint8_t PC_TRACE;   // what is logged (0: nothing, the usual case)

// Reads DOS_TRACE; opens its file unless that is the one open already.
void pc_trace_start();
// One line of category WHAT (printf's format), when WHAT is being logged.
[[gnu::cold, gnu::format(printf, 2, 3)]] void pc_trace(uint8_t what, const char* format, ...);
// BYTES as hex after a prefix, for the line's traffic.
[[gnu::cold]] void pc_trace_bytes(uint8_t what, const char* prefix, const uint8_t* bytes, size_t n);
