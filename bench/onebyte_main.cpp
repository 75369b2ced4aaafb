// The start-up yardstick: a trivial C++ program that sends one byte on descriptor 3, as the
// door sends its first byte to the caller.
#include <unistd.h>

int main() {
  const char b = '\x1b';
  return write(3, &b, 1) == 1 ? 0 : 1;
}
