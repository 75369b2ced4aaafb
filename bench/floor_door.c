/* The floor for what a door costs in memory and work: a bare C door of the same shape, linked
   as C programs usually are (the C library shared). It takes the caller's socket as
   descriptor 3, writes a screen, then waits in poll() for keys, echoes each and, at 'q' or
   'Q', writes a closing screen and ends; the end of the line ends it too. */
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int write_all(const char* p, size_t n) {
  while (n) {
    ssize_t w = write(3, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

/* A screen of the door's kind: cursor placed, colours set, rows of text. */
static int send_screen(const char* title) {
  char buf[4096];
  int n = snprintf(buf, sizeof buf, "\x1b[2J\x1b[1;1H\x1b[0;1;33m%s\r\n", title);
  for (int row = 3; row <= 20 && n < (int)sizeof buf - 80; ++row)
    n += snprintf(buf + n, sizeof buf - (size_t)n, "\x1b[%d;5H\x1b[0;36mrow %2d of the screen: %s", row, row,
                  "the quick brown fox jumps over the lazy dog");
  n += snprintf(buf + n, sizeof buf - (size_t)n, "\x1b[22;27H\x1b[0;5;1;33mPress a key\x1b[0;37m");
  return write_all(buf, (size_t)n);
}

int main(void) {
  if (send_screen("A bare C door") != 0) return 1;
  for (;;) {
    struct pollfd p = {3, POLLIN, 0};
    int r = poll(&p, 1, 55);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return 1;
    if (r == 0) continue;   /* the tick: a door looks at its clock here */
    char key;
    ssize_t got = read(3, &key, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    if (key == 'q' || key == 'Q') return send_screen("Goodbye") != 0;
    if (write_all(&key, 1) != 0) return 0;
  }
}
