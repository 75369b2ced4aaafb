// The first bytes of a call: the rlogin handshake, or a telnet caller's name line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Nothing an honest client sends comes near this; past it the call is refused.
constexpr size_t RLOGIN_MAX_HANDSHAKE = 1024;

enum class SCAN { MORE, DONE, BAD };

// "\0client-user\0server-user\0terminal/speed\0". The bytes are taken from the socket only as
// far as the handshake goes, so keys typed after it stay there for the door.
struct RLOGIN_HANDSHAKE {
  std::string bytes;  // what has been read so far
  std::string client_user, server_user, terminal;
  std::string error;  // why it is BAD
};

// How many of the AVAILABLE bytes belong to the handshake (all of them while it is unfinished).
size_t RLOGIN_WANTS(const RLOGIN_HANDSHAKE& h, std::string_view available);
// Takes BYTES (never past what RLOGIN_WANTS allowed) and says where the handshake stands.
SCAN RLOGIN_TAKE(RLOGIN_HANDSHAKE& h, std::string_view bytes);

// "[TAG]NAME" -> TAG and NAME; false when the field has no tag in brackets.
bool SPLIT_CLIENT_USER(std::string_view field, std::string& tag, std::string& name);

// A telnet caller's answer to "Your name": one line, telnet commands skipped.
constexpr size_t TELNET_MAX_NAME_LINE = 256;
struct TELNET_NAME_LINE {
  std::string name;
  std::string error;
  int state = 0;     // telnet command state
  size_t taken = 0;  // bytes read, commands included
};
// How many of the AVAILABLE bytes end the line (CR and the LF or NUL after it included).
size_t TELNET_WANTS(const TELNET_NAME_LINE& t, std::string_view available);
SCAN TELNET_TAKE(TELNET_NAME_LINE& t, std::string_view bytes);
