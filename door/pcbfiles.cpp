// PCBOARD.SYS and the USERS record: loaded at start, written back whole at shutdown.
#include "door/pcbfiles.h"

#include <cstring>

#include "door/doorstate.h"
#include "door/errtrap.h"
#include "door/pcbdat.h"
#include "door/readers.h"
#include "pc/dos/dosfile.h"
#include "rtl/exitproc.h"
#include "rtl/textfile.h"
#include "support/mdosio.h"
#include "support/tools.h"

PCB_SYS_REC PCBSYS;
PCB_USER_REC USER;

void INIT_PCBFILES() {
  std::memset(&PCBSYS, ' ', sizeof PCBSYS);
  PCBSYS.DISPLAY.put("-1");
  PCBSYS.CONNECTBPS.put("Local");
  PCBSYS.OPENBPS.put("19200");
  std::memset(&USER, 0, sizeof USER);
}

// A field as text: trailing blanks and control characters removed.
template <int N, int M>
static void TRIMMED(PSTR<M>& to, const CHARF<N>& field) {
  LONGSTRING t(field.raw());
  DELETE_TRAILING_SPACES(t);
  to = t;
}

// A name field as text: control bytes blanked (a name is one line wherever it is written),
// then trimmed.
template <int N, int M>
static void NAME_TEXT(PSTR<M>& to, const CHARF<N>& field) {
  CHARF<N> name = field;
  BLANK_CONTROLS(name);
  TRIMMED(to, name);
}

bool PCBSYS_VALID(const PCB_SYS_REC& rec) {
  // The name as the door will take it: a DEL in front is as blank as a control byte.
  CHAR25 name = rec.NAME;
  BLANK_CONTROLS(name);
  if ((unsigned char)name.c[0] <= 32) return false;
  unsigned char num[2];
  std::memcpy(num, &rec.USERNUM, 2);
  if (num[0] == ' ' && num[1] == ' ') return false;
  if (num[0] == '-' && num[1] == '1') return false;
  return true;
}

void LOAD_PCBSYS_FILE() {
  DOS_HANDLE fd = DOS_OPEN(SYSFILE_PATH, OPEN_READ);
  if (fd == DOS_ERROR) FILE_MISSING();
  // A short file leaves the rest of the record at its start-up bytes.
  DOS_READ(fd, &PCBSYS, sizeof PCBSYS);
  DOS_CLOSE(fd);

  if (!PCBSYS_VALID(PCBSYS)) {
    WriteLn(OUTPUT, "User not logged in or Invalid PCBOARD.SYS!");
    if (OPTION == '-' || OPTION == 'N' || OPTION == 'R') DOS_UNLINK(DOORFILE_PATH);
    DELAY(2000);
    Halt(EXIT_NORMAL);
  }

  LOCAL = PCBSYS.CONNECTBPS.c[0] == 'L';
  TRIMMED(BAUDRATE, PCBSYS.CONNECTBPS);
  GRAPHICS = PCBSYS.GRAPHICS == 'Y';
  NAME_TEXT(FIRST_NAME, PCBSYS.FIRSTNAME);
  TRIMMED(LANGUAGE, PCBSYS.SLANGUAGE);
}

void GET_USER_REC(PCB_USER_REC& rec, int n) {
  LONGSTRING path = VSTR(PCBSETUP.USERS_PATH);
  DOS_HANDLE fd = DOS_OPEN(path, OPEN_UPDATE);
  if (fd == DOS_ERROR) FILE_MISSING();
  // A record number below 1 would lie before the start of the file.
  if (n < 1) {
    DOS_CLOSE(fd);
    USAGE("Error reading USER record");
  }
  DOS_RSEEK(fd, uint16_t(n - 1), sizeof(PCB_USER_REC), SEEK_START);
  PCB_USER_REC tmp;
  uint16_t got = DOS_READ(fd, &tmp, sizeof tmp);
  DOS_CLOSE(fd);
  if (got == DOS_ERROR || got < sizeof tmp) USAGE("Error reading USER record");
  rec = tmp;
}

// True when a subscription has run out: an expiry date set and earlier than today.
static bool SUBSCRIPTION_EXPIRED() {
  if (!PCBSETUP.SUBSCRIPTION_MODE) return false;
  if (USER.EXPDATE.c[0] == '0') return false;
  STRING8 today = TODAYS_DATE_YYMMDD();
  return today.length() >= 6 && std::memcmp(USER.EXPDATE.c, today.c_str(), 6) < 0;
}

void LOAD_USER_REC() {
  GET_USER_REC(USER, PCBSYS.USERNUM);
  USERLEVEL = SUBSCRIPTION_EXPIRED() ? USER.EXPLEVEL : USER.LEVEL;
  if (!LOCAL_MODE) NAME_TEXT(USERNAME, PCBSYS.NAME);
}

void PUT_USER_REC(const PCB_USER_REC& rec, int n) {
  if (n < 1 || n > MAX_USER_RECNUM) return;
  LONGSTRING path = VSTR(PCBSETUP.USERS_PATH);
  DOS_HANDLE fd = DOS_OPEN(path, OPEN_UPDATE);
  if (fd == DOS_ERROR) return;
  DOS_RSEEK(fd, uint16_t(n - 1), sizeof(PCB_USER_REC), SEEK_START);
  DOS_WRITE(fd, &rec, sizeof rec);
  DOS_CLOSE(fd);
}

void SAVE_USER_REC() {
  bool door_ending = PROTOCOL == OPENING_DOOR || PROTOCOL == LOGGING_OFF || PROTOCOL == ABORTED;
  if (door_ending && !ENVIRONMENT_ON("EXTCONF") && PCBSYS.CURCONF > MAX_CONF) {
    PCBSYS.CURCONF = 0;
    USER.CURCONF = 0;
  }
  PUT_USER_REC(USER, PCBSYS.USERNUM);
}

// Written beside the old file and renamed over it, so the BBS never finds a torn drop file;
// a write that falls short leaves the old one in place. Where no file can be made beside it,
// or the new one could not stay the BBS's, it is written in place. A failure is shown.
void SAVE_PCBSYS_FILE() {
  DOS_HANDLE fd = DOS_REPLACE(SYSFILE_PATH);
  if (fd == DOS_ERROR) return;
  DOS_WRITE(fd, &PCBSYS, sizeof PCBSYS);
  DOS_REPLACE_DONE(fd, !DOS_WRITE_ERR);
}

void SAVE_OFFLINE_PCBSYS_FILE() {
  PCB_SYS_OFFLINE_REC off;
  std::memcpy(&off, &PCBSYS, sizeof off);
  std::memset(off.OFFLINE_FILLER.c, ' ', sizeof off.OFFLINE_FILLER);
  std::memcpy(&PCBSYS, &off, sizeof off);
  SAVE_PCBSYS_FILE();
}
