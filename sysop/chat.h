// Sysop chat, the DOS shell, the node list, chat requests from other nodes, file flagging.
#pragma once

#include <cstdint>

#include "support/types.h"

// One node's record in the BBS's node status file (53 bytes).
#pragma pack(push, 1)
struct USERNET_REC {
  CHAR2 STATUS;
  CHAR2 NODENO;
  CHAR25 NAME;
  CHAR24 CITY;
};
#pragma pack(pop)
static_assert(sizeof(USERNET_REC) == 53);

constexpr char NODE_NO_CALLER = ' ', NODE_AVAILABLE = 'A', NODE_IN_DOOR = 'D',
               NODE_LOGOFF_PENDING = 'L', NODE_CHAT_REQUEST = 'R', NODE_UNAVAILABLE = 'U',
               NODE_TRANSFER = 'T', NODE_ENTERING_MSG = 'E', NODE_GROUP_CHAT = 'G',
               NODE_DROPPING_2DOS = 'X', NODE_GOING_DOWN = '@';

extern bool CHAT_POLL;        // looking for chat requests until the first one is announced
extern int32_t LAST_POLL;     // seconds since midnight of the last look at the node file

void CHAT_MODE();
void SHELL_TO_DOS();
void NODE_STATUS_DISPLAY();
// Called at the start of every line input, before the first key is read.
void CHECK_CHAT_REQUEST();
// Flagging is not offered by this door; the paging prompt just asks again.
void FLAG_FILES();

// The node list's status text for a record's status character, blank-padded to 21.
STRING21 NODE_STATUS_TEXT(char status);

void INIT_CHAT();
