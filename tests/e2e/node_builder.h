// Builders for the BBS files of a node, in the BBS's own layouts.
#pragma once

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "door/pcbfiles.h"

namespace e2e {

// Builds the node's files in memory as byte strings, which the tests then write to a node
// directory. Text files go through crlf_lines, which ends every line with CR LF, the last
// included. Drop file and user records are filled field by field and turned into bytes by
// bytes_of. Tests keep those same records to compare with what the door leaves behind.
inline std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\r\n";
  return s;
}

// PCBOARD.DAT: 150 value lines, changed by number (from 1).
struct PcbDat {
  // One entry more than the file has lines, so an index is the line number; entry 0 is never
  // written.
  std::vector<std::string> line = std::vector<std::string>(151, "0");
  PcbDat() {
    // Lines neither blanked nor set in this constructor keep the "0" they start with.
    for (int i : {3, 43, 44, 45, 48, 50, 51, 59, 62, 63, 64, 68, 70, 73, 79, 80, 83, 85, 88, 95,
                  108, 117, 150})
      line[i] = "";
    for (int i = 6; i <= 24; ++i) line[i] = "";
    for (int i = 121; i <= 148; ++i) line[i] = "";
    line[1] = "PCBoard Setup Rev.  14.5";
    line[2] = "Dana Reyes";
    line[5] = " 0";
    line[29] = "C:\\USERS";
    line[30] = "C:\\CALLER";
    line[41] = "C:\\USERNET.DAT";
    line[47] = "C:\\LOGOFF";
    line[52] = "COM1";
    line[56] = "ATH1M0";
    line[57] = "-1";
    line[61] = " 0";
    line[71] = " 0";
    line[78] = " 0";
    line[81] = " 0";
    line[82] = " 0";
    line[89] = "5";
    line[90] = " 0";
    line[91] = "1";
    line[93] = "30";
    line[94] = "The Test Board";
    line[96] = ".ZIP";
    for (int i = 97; i <= 106; ++i) line[i] = "";
    line[110] = "37";
    line[111] = "0";
    line[112] = " 0";
    line[113] = "04:00";
    line[114] = "5";
    line[116] = " 0";
    line[119] = "0";
  }
  std::string bytes() const {
    // Skips the unused entry 0, so line[1] comes out first and 150 lines are written.
    return crlf_lines(std::vector<std::string>(line.begin() + 1, line.end()));
  }
};

inline std::string hhmm(int minutes) {
  char b[8];
  // Hours wrap at midnight: 845 gives "14:05", 1500 gives "01:00". MINUTES must not be negative.
  std::snprintf(b, sizeof b, "%02d:%02d", (minutes / 60) % 24, minutes % 60);
  return b;
}

inline int now_minutes() {
  std::time_t t = std::time(nullptr);
  std::tm tm;
  // Local time, so the result depends on the time zone of the test process.
  localtime_r(&t, &tm);
  return tm.tm_hour * 60 + tm.tm_min;
}

// PCBOARD.SYS for a remote caller logged on at LOGON (minutes since midnight).
inline PCB_SYS_REC pcboard_sys(const std::string& name, int logon, int limit = 60) {
  PCB_SYS_REC r;
  // Bytes that no assignment below reaches stay blanks, not zeros.
  std::memset(&r, ' ', sizeof r);
  r.DISPLAY.put("-1");
  r.PRINTER.put(" 0");
  r.PAGE_BELL.put(" 0");
  r.ALARM.put("-1");
  r.SYSOP_NEXT = ' ';
  r.ERRCHECK.put("-1");
  r.GRAPHICS = 'Y';
  r.NODECHAT = ' ';
  r.OPENBPS.put("19200");
  r.CONNECTBPS.put("19200");
  r.USERNUM = 2;
  // With no space in NAME, find gives npos and the whole name is taken.
  r.FIRSTNAME.put(name.substr(0, name.find(' ')));
  r.PASSWORD.put("SECRET");
  r.TIME_ON = int16_t(logon);
  r.PREV_USED = 0;
  r.TIME_LOGGED.put(hhmm(logon));
  r.TIME_LIMIT = int16_t(limit);
  r.DOWN_LIMIT = 1024;
  r.CURCONF = 0;
  // Clears the blanks of the fill above, which would read as set bits (0x20).
  std::memset(&r.JOINED, 0, sizeof r.JOINED);
  std::memset(&r.YDONE, 0, sizeof r.YDONE);
  r.TIME_ADDED = 0;
  r.TIME_CREDIT = 0;
  r.SLANGUAGE.put("");
  r.NAME.put(name);
  // Starts equal to TIME_LIMIT; tests that compare the record after a run leave this field out.
  r.SMINSLEFT = int16_t(limit);
  r.SNODENUM = 1;
  r.SEVENTTIME.put("04:00");
  r.SEVENTACTIVE.put(" 0");
  r.SSLIDE.put(" 0");
  std::memset(&r.SMEMMSG, 0, sizeof r.SMEMMSG);
  r.SCOMPORT = '1';
  r.FILL99.put("  ");
  return r;
}

// One USERS record; records are joined end to end, 400 bytes each. LEVEL is cut to 8 bits, so 256
// would become 0.
inline PCB_USER_REC user_rec(const std::string& name, const std::string& city, int level,
                             int calls) {
  PCB_USER_REC u;
  std::memset(&u, 0, sizeof u);
  u.NAME.put(name);
  u.CITY.put(city);
  u.PASSWD.put("SECRET");
  u.BUSPHONE.put("555-0100");
  u.PHONE.put("555-0199");
  u.DATE.put("261220");
  u.TIME.put("20:15");
  u.EXPERT = 'N';
  u.PROTOCOL = 'Z';
  u.SPACE1 = ' ';
  u.FILEDATE.put("261220");
  u.LEVEL = uint8_t(level);
  u.TOTAL_CALLS = int16_t(calls);
  u.PAGELEN = 23;
  u.USERCOMMENT.put("a test caller");
  u.SYSOPCOMMENT.put("");
  u.EXPDATE.put("000000");
  u.DEAD = ' ';
  u.RESERVED.put("");
  u.SCRATCHNUM = 2;
  return u;
}

// Copies the record's memory as it lies, so T must be a packed, plain struct without pointers.
template <class T>
std::string bytes_of(const T& rec) {
  return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

}  // namespace e2e
