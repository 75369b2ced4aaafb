// The yardstick for start-up, memory and instructions: a program that only sends one byte on
// descriptor 3, as the door sends its first byte to the caller (plain C calls, linked as usual).
#include <unistd.h>

int main() {
  const char b = '\x1b';
  return write(3, &b, 1) == 1 ? 0 : 1;
}
