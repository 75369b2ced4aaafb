// DOS file services on the host file system.
#include "pc/dos/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pc/console/ansicon.h"
#include "pc/time/clock.h"
#include "pc/time/idle.h"
#include "pc/host/settings.h"

namespace {

// ---------------------------------------------------------------- state

constexpr int FIRST_FILE_HANDLE = 5;   // 0-4: CON in, CON out, CON err, AUX, PRN

enum HANDLE_KIND { H_FREE, H_FILE, H_REPLACEMENT, H_LOCK };

struct HANDLE_SLOT {
  HANDLE_KIND kind = H_FREE;
  int fd = -1;
  std::string temp;     // replacement: the temporary file
  std::string target;   // replacement: the file it replaces
  // A replacement in place holds its new text here until the commit writes it in one go,
  // with the file's old text to put back when that write falls short.
  bool in_place = false;
  std::string text;
  size_t pos = 0;
  std::string old_text;
  bool have_old = false;
  int pad = -1;
};

std::string g_root[26];                   // host directory of each drive, "" = "/"
std::vector<std::string> g_cwd[26];       // current directory of each drive, host names
int g_drive = 2;                          // C:
std::vector<HANDLE_SLOT> g_handles;

DOS_RESULT ok(uint16_t ax = 0, uint16_t dx = 0) { return DOS_RESULT{ax, 0, dx, false}; }
DOS_RESULT fail(uint16_t code) { return DOS_RESULT{code, 0, 0, true}; }

uint16_t errno_to_dos(int e, uint16_t fallback = DOSERR_GENERAL_FAILURE) {
  switch (e) {
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DOSERR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return DOSERR_TOO_MANY_FILES;
    case EACCES: case EPERM: case EROFS: case EISDIR: case EEXIST: case ENOTEMPTY: case ETXTBSY:
      return DOSERR_ACCESS_DENIED;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case ENOMEM: return DOSERR_NO_MEMORY;
    case EXDEV: return DOSERR_NOT_SAME_DEVICE;
    case EAGAIN: return DOSERR_LOCK;
    default: return fallback;
  }
}

std::string root_of(int drive) { return g_root[drive].empty() ? std::string("/") : g_root[drive]; }

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool ieq(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'a' && x <= 'z') x = (unsigned char)(x - 32);
    if (y >= 'a' && y <= 'z') y = (unsigned char)(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of DIR that NAME stands for: the exact spelling when it exists, else the first
// (in byte order) that differs only in letter case. "" when there is none.
std::string match_entry(const std::string& dir, const std::string& name, bool want_dir) {
  struct stat st;
  std::string exact = join(dir, name);
  if (lstat(exact.c_str(), &st) == 0) {
    if (!want_dir || is_dir(exact)) return name;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!ieq(n, name)) continue;
    if (want_dir && !is_dir(join(dir, n))) continue;
    if (best.empty() || n < best) best = n;
  }
  closedir(d);
  return best;
}

bool is_nul_name(const std::string& comp) {
  std::string base = comp.substr(0, comp.find('.'));
  return ieq(base, "NUL");
}

struct RESOLVED {
  int drive;
  std::vector<std::string> comps;   // host names; the last may not exist
  std::string host;
  std::string parent;               // host directory holding the last component
  bool exists;
  bool nul;
};

// Splits a DOS name into drive and components. ".." stops at the drive root, so no name can
// reach above the directory a drive is mapped to.
bool split_name(const char* name, int& drive, std::vector<std::string>& comps) {
  std::string s = name ? name : "";
  drive = g_drive;
  if (s.size() >= 2 && s[1] == ':') {
    char c = s[0];
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c < 'A' || c > 'Z') return false;
    drive = c - 'A';
    s = s.substr(2);
  }
  if (!s.empty() && (s[0] == '\\' || s[0] == '/')) comps.clear();
  else comps = g_cwd[drive];
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find_first_of("\\/", i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (part == "..") { if (!comps.empty()) comps.pop_back(); }
    else if (!part.empty() && part != ".") comps.push_back(part);
    i = j + 1;
  }
  return true;
}

// DOS name -> host path, matching each component case-insensitively. 0 or a DOS error.
uint16_t resolve(const char* name, RESOLVED& r) {
  r = RESOLVED{};
  std::vector<std::string> comps;
  if (!split_name(name, r.drive, comps)) return DOSERR_PATH_NOT_FOUND;
  std::string cur = root_of(r.drive);
  if (comps.empty()) {
    r.host = cur;
    r.parent = cur;
    r.exists = is_dir(cur);
    return r.exists ? 0 : DOSERR_PATH_NOT_FOUND;
  }
  for (size_t k = 0; k + 1 < comps.size(); k++) {
    std::string m = match_entry(cur, comps[k], true);
    if (m.empty()) return DOSERR_PATH_NOT_FOUND;
    r.comps.push_back(m);
    cur = join(cur, m);
  }
  if (!is_dir(cur)) return DOSERR_PATH_NOT_FOUND;
  r.parent = cur;
  const std::string& last = comps.back();
  if (is_nul_name(last)) {
    r.nul = true;
    r.exists = true;
    r.host = "/dev/null";
    r.comps.push_back(last);
    return 0;
  }
  std::string m = match_entry(cur, last, false);
  r.exists = !m.empty();
  r.comps.push_back(r.exists ? m : last);
  r.host = join(cur, r.comps.back());
  return 0;
}

int files_limit() {
  return int(pc_setting_number("DOS_FILES"));
}

int new_handle(int fd, HANDLE_KIND kind) {
  if (g_handles.empty()) g_handles.resize(size_t(files_limit()));
  for (size_t h = FIRST_FILE_HANDLE; h < g_handles.size(); h++) {
    if (g_handles[h].kind == H_FREE) {
      g_handles[h] = HANDLE_SLOT{};
      g_handles[h].kind = kind;
      g_handles[h].fd = fd;
      return int(h);
    }
  }
  return -1;
}

HANDLE_SLOT* slot(uint16_t h) {
  if (h < FIRST_FILE_HANDLE || h >= g_handles.size() || g_handles[h].kind == H_FREE) return nullptr;
  return &g_handles[h];
}

// Only plain files are the door's files: a symbolic link (unless DOS_FOLLOW_LINKS=ON), a FIFO,
// a device, a socket or a directory put where one is expected is never read or written
// through. Opens never block (a FIFO without a writer would hold the door for good); the
// null device and, while allowed, the sysop's own devices pass.
bool g_follow_links = false;
bool g_devices_allowed = false;

constexpr uint16_t NOT_OURS = 0xFFFF;   // a FIFO, device or socket: the caller's refusal code

// Why an open was refused: a DOS error (a directory is access denied, as in DOS), NOT_OURS,
// or 0 when FD is one of the door's files.
uint16_t refused(int fd, bool nul) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno_to_dos(errno);
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) return DOSERR_ACCESS_DENIED;
  if (nul || (g_devices_allowed && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))) return 0;
  return NOT_OURS;
}

// A regular file stays blocking as always; a device the sysop named keeps O_NONBLOCK, so a
// stalled printer or pipe gives a short write instead of a hung door.
void settle_blocking(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
}

int open_flags(int flags, bool nul) {
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (!g_follow_links && !nul) flags |= O_NOFOLLOW;
  return flags;
}

// A file the door has just made in DIR: where the directory is open to its group (a node
// shared by the BBS's account and the door's), the file gets the directory's group and the
// group's write, so the other accounts of the node can go on writing and locking it whatever
// the door's umask.
void share_with_directory(int fd, const std::string& dir) {
  struct stat d, st;
  if (stat(dir.c_str(), &d) != 0 || !(d.st_mode & S_IWGRP) || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return;
  if (st.st_gid != d.st_gid && fchown(fd, (uid_t)-1, d.st_gid) != 0) return;   // not one of its group
  mode_t m = st.st_mode & 07777;
  if (m & S_IRUSR) m |= S_IRGRP;
  if (m & S_IWUSR) m |= S_IWGRP;
  if (m != (st.st_mode & 07777)) fchmod(fd, m);
}

// TRUNCATE is done only after the file was found to be one of ours: O_TRUNC would cut a
// file before the check could refuse it.
DOS_RESULT open_fd(const std::string& host, int flags, mode_t mode, HANDLE_KIND kind, bool nul,
                   uint16_t refusal, bool truncate = false, const std::string* made_in = nullptr) {
  int fd = open(host.c_str(), open_flags(flags, nul), mode);
  if (fd < 0) {
    // ELOOP: the name is a symbolic link; ENXIO: a FIFO nobody reads, a device without its
    // unit; both are files the door does not take.
    if ((errno == ELOOP && !g_follow_links) || errno == ENXIO || errno == ENODEV) return fail(refusal);
    return fail(errno_to_dos(errno));
  }
  if (uint16_t e = refused(fd, nul)) {
    close(fd);
    return fail(e == NOT_OURS ? refusal : e);
  }
  settle_blocking(fd);
  if (made_in) share_with_directory(fd, *made_in);
  struct stat st;
  if (truncate && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    int e = errno;
    close(fd);
    return fail(errno_to_dos(e));
  }
  int h = new_handle(fd, kind);
  if (h < 0) {
    close(fd);
    return fail(DOSERR_TOO_MANY_FILES);
  }
  return ok(uint16_t(h));
}

uint16_t dos_date(const tm& t) { return uint16_t(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday); }
uint16_t dos_time(const tm& t) { return uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2)); }

// DOS wildcards, case-insensitive: "*" any run, "?" one character; "*.*" is everything.
bool wild_match(const char* p, const char* s) {
  if (strcmp(p, "*.*") == 0) return true;
  while (*p) {
    if (*p == '*') {
      while (*p == '*') p++;
      if (!*p) return true;
      for (const char* t = s; *t; t++)
        if (wild_match(p, t)) return true;
      return wild_match(p, s + strlen(s));
    }
    if (!*s) return false;
    char a = *p, b = *s;
    if (a >= 'a' && a <= 'z') a = char(a - 32);
    if (b >= 'a' && b <= 'z') b = char(b - 32);
    if (*p != '?' && a != b) return false;
    p++;
    s++;
  }
  return *s == 0;
}

uint8_t host_attr(const std::string& path, const std::string& name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= DOSATTR_DIRECTORY;
  else a |= DOSATTR_ARCHIVE;
  if (!name.empty() && name[0] == '.') a |= DOSATTR_HIDDEN;
  if (!S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) != 0) a |= DOSATTR_READONLY;
  return a;
}

void init_handles() {
  for (HANDLE_SLOT& s : g_handles) {
    if (s.kind == H_FREE) continue;
    if (s.fd >= 0) close(s.fd);
    if (s.kind == H_REPLACEMENT && !s.temp.empty()) unlink(s.temp.c_str());
  }
  g_handles.clear();
  g_handles.resize(size_t(files_limit()));
}

}  // namespace

// ---------------------------------------------------------------- services

uint16_t dos_get_version() { return 0x1E03; }   // 3.30

DOS_RESULT dos_open_file(const char* name, uint8_t mode) {
  int acc = mode & 7;
  if (acc > 2) return fail(12);   // invalid access code
  RESOLVED r;
  if (uint16_t e = resolve(name, r)) return fail(e);
  if (!r.exists) return fail(DOSERR_FILE_NOT_FOUND);
  int flags = acc == 0 ? O_RDONLY : acc == 1 ? O_WRONLY : O_RDWR;
  // The sharing bits (deny-none and the others) have no host counterpart and are ignored.
  // A file the door does not take is as good as missing: the caller's own answer to a
  // missing file follows, at once and without the retries of a held file.
  return open_fd(r.host, flags, 0, H_FILE, r.nul, DOSERR_FILE_NOT_FOUND);
}

DOS_RESULT dos_create_file(const char* name, uint8_t attr) {
  RESOLVED r;
  if (uint16_t e = resolve(name, r)) return fail(e);
  mode_t mode = (attr & DOSATTR_READONLY) ? 0444 : 0666;
  if (attr & (DOSATTR_DIRECTORY | DOSATTR_VOLUME)) return fail(DOSERR_ACCESS_DENIED);
  return open_fd(r.host, O_RDWR | O_CREAT, mode, H_FILE, r.nul, DOSERR_ACCESS_DENIED, true,
                 r.exists || r.nul ? nullptr : &r.parent);
}

DOS_RESULT dos_close_file(uint16_t handle) {
  if (handle < FIRST_FILE_HANDLE) return handle <= 4 ? ok() : fail(DOSERR_INVALID_HANDLE);
  HANDLE_SLOT* s = slot(handle);
  if (!s || s->kind == H_LOCK) return fail(DOSERR_INVALID_HANDLE);
  if (s->kind == H_REPLACEMENT) return dos_abandon_replacement(handle);
  int rc = close(s->fd);
  *s = HANDLE_SLOT{};
  return rc == 0 ? ok() : fail(errno_to_dos(errno));
}

DOS_RESULT dos_read(uint16_t handle, void* buf, uint16_t count) {
  if (handle < FIRST_FILE_HANDLE) return handle <= 4 ? ok(0) : fail(DOSERR_INVALID_HANDLE);
  HANDLE_SLOT* s = slot(handle);
  if (!s || s->kind == H_LOCK) return fail(DOSERR_INVALID_HANDLE);
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(s->fd, static_cast<char*>(buf) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) break;
      return fail(errno == EIO ? DOSERR_READ_FAULT : errno_to_dos(errno));
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return ok(uint16_t(done));
}

bool DOS_PLAIN_STDIO = false;

DOS_RESULT dos_write(uint16_t handle, const void* buf, uint16_t count) {
  if (handle < FIRST_FILE_HANDLE) {
    if ((handle == 1 || handle == 2) && DOS_PLAIN_STDIO) {
      // A plain tool at the shell prompt: its messages belong on the host's own output.
      const char* p = static_cast<const char*>(buf);
      size_t left = count;
      while (left > 0) {
        ssize_t n = ::write(handle, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
      }
      return ok(count);
    }
    if (handle == 1 || handle == 2) { dos_console_write(buf, count); return ok(count); }
    return handle <= 4 ? ok(count) : fail(DOSERR_INVALID_HANDLE);
  }
  HANDLE_SLOT* s = slot(handle);
  if (!s || s->kind == H_LOCK) return fail(DOSERR_INVALID_HANDLE);
  if (s->in_place) {
    // nothing reaches the file before the commit
    if (count == 0) {
      s->text.resize(s->pos);
      return ok(0);
    }
    if (s->text.size() < s->pos + count) s->text.resize(s->pos + count, '\0');
    s->text.replace(s->pos, count, static_cast<const char*>(buf), count);
    s->pos += count;
    return ok(count);
  }
  if (count == 0) {
    // DOS: a write of nothing sets the file's end at the current position
    off_t pos = lseek(s->fd, 0, SEEK_CUR);
    if (pos >= 0 && ftruncate(s->fd, pos) == 0) return ok(0);
    return fail(errno_to_dos(errno, DOSERR_WRITE_FAULT));
  }
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(s->fd, static_cast<const char*>(buf) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;   // disk full: a short count
      if (done) break;
      return fail(errno == EIO ? DOSERR_WRITE_FAULT : errno_to_dos(errno));
    }
    done += size_t(n);
  }
  return ok(uint16_t(done));
}

DOS_RESULT dos_seek(uint16_t handle, int32_t offset, uint8_t method) {
  HANDLE_SLOT* s = slot(handle);
  if (!s || s->kind == H_LOCK) return fail(DOSERR_INVALID_HANDLE);
  if (method > 2) return fail(DOSERR_INVALID_FUNCTION);
  if (s->in_place) {
    int64_t base = method == 0 ? 0 : method == 1 ? int64_t(s->pos) : int64_t(s->text.size());
    int64_t to = base + offset;
    if (to < 0 || to > 0xFFFFFFFFLL) return fail(DOSERR_SEEK);
    s->pos = size_t(to);
    return ok(uint16_t(to & 0xFFFF), uint16_t(uint32_t(to) >> 16));
  }
  int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
  off_t pos = lseek(s->fd, off_t(offset), whence);
  if (pos < 0) return fail(errno == EINVAL ? DOSERR_SEEK : errno_to_dos(errno));
  uint32_t p = uint32_t(pos);
  return ok(uint16_t(p & 0xFFFF), uint16_t(p >> 16));
}

DOS_RESULT dos_delete_file(const char* name) {
  RESOLVED r;
  if (uint16_t e = resolve(name, r)) return fail(e);
  if (!r.exists) return fail(DOSERR_FILE_NOT_FOUND);
  if (r.nul || is_dir(r.host)) return fail(DOSERR_ACCESS_DENIED);
  struct stat st;
  if (lstat(r.host.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && access(r.host.c_str(), W_OK) != 0)
    return fail(DOSERR_ACCESS_DENIED);   // read-only, as DOS refuses it
  if (unlink(r.host.c_str()) != 0) return fail(errno_to_dos(errno));
  return ok();
}

DOS_RESULT dos_rename_file(const char* oldname, const char* newname) {
  RESOLVED a, b;
  if (uint16_t e = resolve(oldname, a)) return fail(e);
  if (!a.exists) return fail(DOSERR_FILE_NOT_FOUND);
  if (uint16_t e = resolve(newname, b)) return fail(e);
  if (a.drive != b.drive) return fail(DOSERR_NOT_SAME_DEVICE);
  if (b.exists || a.nul || b.nul) return fail(DOSERR_ACCESS_DENIED);   // DOS never replaces
  if (renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), RENAME_NOREPLACE) == 0) return ok();
  if (errno != EINVAL && errno != ENOSYS) return fail(errno_to_dos(errno));
  // a file system without the no-replace flag: link and unlink never replace either
  if (!is_dir(a.host) && link(a.host.c_str(), b.host.c_str()) == 0) {
    unlink(a.host.c_str());
    return ok();
  }
  if (errno == EXDEV || errno == EEXIST) return fail(errno_to_dos(errno));
  if (access(b.host.c_str(), F_OK) == 0) return fail(DOSERR_ACCESS_DENIED);
  if (rename(a.host.c_str(), b.host.c_str()) != 0) return fail(errno_to_dos(errno));
  return ok();
}

DOS_RESULT dos_find_first(const char* pattern, uint8_t attr, DOS_DTA& dta) {
  std::string pat = pattern ? pattern : "";
  size_t cut = pat.find_last_of("\\/");
  std::string last = cut == std::string::npos ? pat : pat.substr(cut + 1);
  if (cut == std::string::npos && last.size() >= 2 && last[1] == ':') last = last.substr(2);
  std::string dirpart = pat.substr(0, pat.size() - last.size());
  if (dirpart.empty()) dirpart = ".";
  RESOLVED r;
  if (uint16_t e = resolve(dirpart.c_str(), r)) return fail(e);
  if (!r.exists || !is_dir(r.host)) return fail(DOSERR_PATH_NOT_FOUND);
  if (last.empty()) return fail(DOSERR_NO_MORE_FILES);
  dta = DOS_DTA{};
  dta.DIR = r.host;
  dta.PATTERN = last;
  dta.SEARCH_ATTR = attr;
  dta.NEXT = 0;
  DOS_RESULT res = dos_find_next(dta);
  if (res.CF && res.AX == DOSERR_NO_MORE_FILES) return fail(DOSERR_FILE_NOT_FOUND);
  return res;
}

DOS_RESULT dos_find_next(DOS_DTA& dta) {
  DIR* d = opendir(dta.DIR.c_str());
  if (!d) return fail(DOSERR_NO_MORE_FILES);
  // entries in byte order, so that a search is repeatable
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (wild_match(dta.PATTERN.c_str(), n.c_str())) names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  bool label_only = dta.SEARCH_ATTR == DOSATTR_VOLUME;
  while (!label_only && dta.NEXT < long(names.size())) {
    const std::string& n = names[size_t(dta.NEXT++)];
    std::string full = join(dta.DIR, n);
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    uint8_t a = host_attr(full, n, st);
    // normal files always; hidden, system and directories only when asked for
    if ((a & (DOSATTR_HIDDEN | DOSATTR_SYSTEM | DOSATTR_DIRECTORY)) & ~dta.SEARCH_ATTR) continue;
    tm lt;
    localtime_r(&st.st_mtime, &lt);
    dta.ATTR = a;
    dta.TIME = dos_time(lt);
    dta.DATE = dos_date(lt);
    dta.SIZE = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(st.st_size);
    snprintf(dta.NAME, sizeof dta.NAME, "%s", n.c_str());
    dta.HOST_NAME = full;
    return ok();
  }
  return fail(DOSERR_NO_MORE_FILES);
}

uint8_t dos_get_drive() { return uint8_t(g_drive); }

DOS_RESULT dos_set_drive(uint8_t drive) {
  if (drive < 26) {
    std::string host = root_of(drive);
    for (const std::string& c : g_cwd[drive]) host = join(host, c);
    if (chdir(host.c_str()) == 0) g_drive = drive;
  }
  return ok(26);
}

DOS_RESULT dos_get_current_dir(uint8_t drive, char out[65]) {
  int d = drive == 0 ? g_drive : drive - 1;
  out[0] = 0;
  if (d < 0 || d >= 26) return fail(DOSERR_INVALID_DRIVE);
  std::string s;
  for (const std::string& c : g_cwd[d]) {
    if (!s.empty()) s += '\\';
    s += upper(c);
  }
  snprintf(out, 65, "%s", s.c_str());
  return ok();
}

DOS_RESULT dos_set_current_dir(const char* path) {
  RESOLVED r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (!r.exists || r.nul || !is_dir(r.host)) return fail(DOSERR_PATH_NOT_FOUND);
  if (r.drive == g_drive && chdir(r.host.c_str()) != 0) return fail(DOSERR_PATH_NOT_FOUND);
  g_cwd[r.drive] = r.comps;
  return ok();
}

DOS_RESULT dos_get_file_size(uint16_t handle, uint32_t* size) {
  HANDLE_SLOT* s = slot(handle);
  if (!s || s->kind == H_LOCK) return fail(DOSERR_INVALID_HANDLE);
  struct stat st;
  if (fstat(s->fd, &st) != 0) return fail(errno_to_dos(errno));
  if (s->in_place) st.st_size = off_t(s->text.size());
  uint32_t v = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(st.st_size);
  if (size) *size = v;
  return ok(uint16_t(v & 0xFFFF), uint16_t(v >> 16));
}

DOS_RESULT dos_ioctl_get_info(uint16_t handle) {
  if (handle <= 4) return ok(0, 0x83);   // CON: a character device, stdin and stdout
  HANDLE_SLOT* s = slot(handle);
  if (!s || s->kind == H_LOCK) return fail(DOSERR_INVALID_HANDLE);
  struct stat st;
  if (fstat(s->fd, &st) == 0 && S_ISCHR(st.st_mode)) return ok(0, 0x80);
  return ok(0);
}

DOS_RESULT pc_dos_to_host(const char* name, std::string& host, bool* exists) {
  RESOLVED r;
  uint16_t e = resolve(name, r);
  if (exists) *exists = !e && r.exists;
  if (e) return fail(e);
  host = r.host;
  return ok();
}

std::string pc_host_to_dos(const std::string& host_dir) {
  char buf[PATH_MAX];
  std::string h = realpath(host_dir.c_str(), buf) ? std::string(buf) : host_dir;
  int best = -1;
  size_t best_len = 0;
  for (int d = 0; d < 26; d++) {
    const std::string& root = g_root[d];
    if (root.empty() || root == "/") continue;
    if (h == root || (h.size() > root.size() && h.compare(0, root.size(), root) == 0 && h[root.size()] == '/')) {
      if (root.size() > best_len) { best = d; best_len = root.size(); }
    }
  }
  if (best < 0) {
    // outside every mapping: the drive that stands for "/", C: when it is free
    best = 2;
    if (!g_root[2].empty() && g_root[2] != "/") {
      for (int d = 2; d < 28; d++) {
        int dd = d % 26;
        if (g_root[dd].empty() || g_root[dd] == "/") { best = dd; break; }
      }
    }
    best_len = 0;
  }
  std::string rest = h.substr(best_len);
  std::string s = std::string(1, char('A' + best)) + ":";
  for (char c : rest) s += c == '/' ? '\\' : c;
  if (s.size() == 2) s += '\\';
  return upper(s);
}

// ---------------------------------------------------------------- replacement and locks

namespace {

constexpr const char* TEMP_MARK = ".zv";   // ".NAME.zvXXXXXX" beside NAME
constexpr int STALE_SECONDS = 60;

std::string dir_of(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? std::string("/") : path.substr(0, cut);
}

std::string base_of(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A lock of the open file (not of the process) on the whole of FD; false when another
// open file holds one.
bool lock_whole(int fd) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  int rc = fcntl(fd, F_OFD_SETLK, &fl);
  if (rc != 0 && errno == EINVAL) rc = fcntl(fd, F_SETLK, &fl);
  return rc == 0;
}

// The fields of the line of /etc/passwd or /etc/group (name:password:id:...) for ID, read
// directly: the statically linked door has no name service to ask. Empty when not listed.
[[gnu::noinline]] std::vector<std::string> id_entry(const char* table, unsigned id) {
  std::vector<std::string> fields;
  if (FILE* f = fopen(table, "re")) {
    char line[4096];
    while (fields.empty() && fgets(line, sizeof line, f)) {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      std::vector<std::string> v;
      for (size_t at = 0;;) {
        size_t c = l.find(':', at);
        v.push_back(l.substr(at, c == std::string::npos ? std::string::npos : c - at));
        if (c == std::string::npos) break;
        at = c + 1;
      }
      char* end = nullptr;
      if (v.size() >= 3 && !v[2].empty() && strtoul(v[2].c_str(), &end, 10) == id && *end == 0) fields = v;
    }
    fclose(f);
  }
  return fields;
}

// Whether account UID belongs to group GID: its own group, or listed among the group's members.
bool account_in_group(uid_t uid, gid_t gid) {
  std::vector<std::string> pw = id_entry("/etc/passwd", uid);
  if (pw.size() < 4) return false;
  if (strtoul(pw[3].c_str(), nullptr, 10) == gid) return true;
  std::vector<std::string> gr = id_entry("/etc/group", gid);
  if (gr.size() < 4) return false;
  std::string members = "," + gr[3] + ",";
  return members.find("," + pw[0] + ",") != std::string::npos;
}

// A new file that cannot have the old one's owner may still take its place when nothing is
// lost to that owner: it keeps the old group and mode, the group has every right the owner had,
// the owner is in the group, and the directory is not sticky (where the owner could no longer
// remove or replace a file of another account's).
bool group_keeps_owners_rights(const struct stat& old, const std::string& dir) {
  mode_t owner = (old.st_mode >> 6) & 7, group = (old.st_mode >> 3) & 7;
  struct stat d;
  return (owner & ~group) == 0 && stat(dir.c_str(), &d) == 0 && !(d.st_mode & S_ISVTX) &&
         account_in_group(old.st_uid, old.st_gid);
}

// The temporary file beside TARGET, locked for as long as its writer has it open, so that
// the clean-up at another door's start can tell a live one from one a killed door left.
// -1 with errno when it cannot be made, or cannot be given the old file's owner, group and
// mode (OLD, when it existed): the new file must never take the file from the BBS's account.
int make_temp(const std::string& target, const struct stat* old, std::string& name) {
  std::string tmpl = dir_of(target) + "/." + base_of(target) + TEMP_MARK + "XXXXXX";
  std::vector<char> t(tmpl.begin(), tmpl.end());
  t.push_back(0);
  int fd = mkostemp(t.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  bool good = lock_whole(fd) || errno == ENOLCK;
  if (good && old) {
    struct stat now;
    if (fstat(fd, &now) != 0) good = false;
    bool own_kept = true;
    if (good && (now.st_uid != old->st_uid || now.st_gid != old->st_gid)) {
      good = fchown(fd, old->st_uid, old->st_gid) == 0;
      // another account's file in a node open to the door's group: the group will do, where
      // the old owner keeps every right through it (a rename never tears, even on a crash)
      if (!good && errno == EPERM && now.st_uid != old->st_uid &&
          group_keeps_owners_rights(*old, dir_of(target))) {
        good = now.st_gid == old->st_gid || fchown(fd, (uid_t)-1, old->st_gid) == 0;
        own_kept = false;
      }
    }
    // set after the owner: a change of owner clears the set-id bits
    if (good) good = fchmod(fd, old->st_mode & 07777) == 0;
    if (good) good = fstat(fd, &now) == 0 && (!own_kept || now.st_uid == old->st_uid) &&
                     now.st_gid == old->st_gid && (now.st_mode & 07777) == (old->st_mode & 07777);
  } else if (good) {
    mode_t mask = umask(0);
    umask(mask);
    good = fchmod(fd, 0666 & ~mask) == 0;
    if (good) share_with_directory(fd, dir_of(target));
  }
  if (!good) {
    int e = errno ? errno : EPERM;
    close(fd);
    unlink(t.data());
    errno = e;
    return -1;
  }
  name = t.data();
  return fd;
}

// The file itself, written where it is: needs only the right to write the file, and leaves
// its owner, group, mode and other names as they are. Nothing is cut here; the old text is
// read so that a commit that falls short can put it back.
[[gnu::noinline]] int open_in_place(const std::string& target, bool existed, std::string& old_text, bool& have_old) {
  int fd = open(target.c_str(), open_flags(O_RDWR | (existed ? 0 : O_CREAT), false), 0666);
  // a file the door may write but not read is still written, without the way back
  if (fd < 0 && errno == EACCES && existed) fd = open(target.c_str(), open_flags(O_WRONLY, false), 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  settle_blocking(fd);
  if (!existed) share_with_directory(fd, dir_of(target));
  old_text.clear();
  have_old = (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
  char buf[8192];
  for (off_t at = 0; have_old;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) have_old = false;
    if (n <= 0) break;
    old_text.append(buf, size_t(n));
    at += n;
  }
  return fd;
}

bool write_at_start(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = pwrite(fd, data.data() + done, data.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// The new text in one write over the old from its start, the length fixed after it: a kill
// finds the old text or the new one (a text of one page is written by the kernel whole or
// not at all). A shorter new text is first filled up to the old length with PAD (Ctrl-Z for
// a text file, where its readers stop), so no old bytes stand after it until the cut. A
// write that falls short puts the old text back. 0 or the errno of the failure.
int commit_in_place(const HANDLE_SLOT& me) {
  struct stat st;
  if (fstat(me.fd, &st) != 0) return errno;
  size_t now = size_t(st.st_size);
  std::string data = me.text;
  if (me.pad >= 0 && data.size() < now) data.append(now - data.size(), char(me.pad));
  int err = 0;
  if (!write_at_start(me.fd, data)) err = errno;
  else if (data.size() != me.text.size() || now > data.size()) {
    if (ftruncate(me.fd, off_t(me.text.size())) != 0) err = errno;
  }
  if (!err && fsync(me.fd) != 0 && errno != EINVAL) err = errno;
  if (err && me.have_old) {
    // back to what it was: its blocks are there already, so this write finds room
    if (write_at_start(me.fd, me.old_text)) {
      if (ftruncate(me.fd, off_t(me.old_text.size())) == 0) fsync(me.fd);
    }
  }
  return err;
}

// What the link at TARGET points at, or false. Out of line, as are the rarer helpers above:
// their buffers would otherwise sit in every replacement's stack frame (13 KB of it), whose
// pages then stay with the process.
[[gnu::noinline]] bool resolve_link(std::string& target) {
  char buf[PATH_MAX];
  if (!realpath(target.c_str(), buf)) return false;
  target = buf;
  return true;
}

}  // namespace

DOS_RESULT dos_create_replacement(const char* path, bool in_place, int pad) {
  RESOLVED r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (r.nul) return fail(DOSERR_ACCESS_DENIED);
  std::string target = r.host;
  struct stat st;
  bool existed = lstat(target.c_str(), &st) == 0;
  if (existed && S_ISLNK(st.st_mode)) {
    // a link planted in the node would have the door write wherever it points
    if (!g_follow_links) return fail(DOSERR_ACCESS_DENIED);
    if (resolve_link(target))   // replace what the link points at, keep the link
      existed = stat(target.c_str(), &st) == 0;
  }
  if (existed && !S_ISREG(st.st_mode)) return fail(DOSERR_ACCESS_DENIED);
  if (existed && access(target.c_str(), W_OK) != 0) return fail(DOSERR_ACCESS_DENIED);
  // A file with other names would lose them to a rename: it is written where it is.
  if (existed && st.st_nlink > 1) in_place = true;
  std::string temp, old_text;
  bool have_old = false;
  int fd = -1;
  if (!in_place) fd = make_temp(target, existed ? &st : nullptr, temp);
  if (fd < 0) {
    // No temporary file (a directory the door may not write, a file of another account):
    // the file itself, which needs only the right to write it.
    fd = open_in_place(target, existed, old_text, have_old);
    if (fd < 0) return fail(errno_to_dos(errno));
    in_place = true;
  }
  int h = new_handle(fd, H_REPLACEMENT);
  if (h < 0) {
    close(fd);
    if (!temp.empty()) unlink(temp.c_str());
    return fail(DOSERR_TOO_MANY_FILES);
  }
  HANDLE_SLOT& me = g_handles[size_t(h)];
  me.temp = temp;
  me.target = target;
  me.in_place = in_place;
  me.old_text = std::move(old_text);
  me.have_old = have_old;
  me.pad = pad;
  return ok(uint16_t(h));
}

DOS_RESULT dos_commit_replacement(uint16_t handle) {
  HANDLE_SLOT* s = slot(handle);
  if (!s || s->kind != H_REPLACEMENT) return fail(DOSERR_INVALID_HANDLE);
  HANDLE_SLOT me = std::move(*s);
  *s = HANDLE_SLOT{};
  int err = me.in_place ? commit_in_place(me) : fsync(me.fd) == 0 ? 0 : errno;
  bool good = err == 0;
  if (good && !me.temp.empty() && rename(me.temp.c_str(), me.target.c_str()) != 0) { good = false; err = errno; }
  // closed after the rename: the lock says "in use" until the name is gone
  if (close(me.fd) != 0 && good) { good = false; err = errno; }
  if (!good) {
    if (!me.temp.empty()) unlink(me.temp.c_str());
    return fail(err == ENOSPC || err == EDQUOT ? DOSERR_WRITE_FAULT : errno_to_dos(err, DOSERR_WRITE_FAULT));
  }
  if (me.temp.empty()) return ok();
  // the rename itself must reach the disk too
  int dfd = open(dir_of(me.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return ok();
}

DOS_RESULT dos_abandon_replacement(uint16_t handle) {
  HANDLE_SLOT* s = slot(handle);
  if (!s || s->kind != H_REPLACEMENT) return fail(DOSERR_INVALID_HANDLE);
  // in place, nothing has reached the file yet
  if (!s->temp.empty()) unlink(s->temp.c_str());
  close(s->fd);
  *s = HANDLE_SLOT{};
  return ok();
}

bool dos_replacement_in_place(uint16_t handle) {
  HANDLE_SLOT* s = slot(handle);
  return s && s->kind == H_REPLACEMENT && s->in_place;
}

int dos_remove_stale_replacements(const char* path) {
  RESOLVED r;
  // a drive's root (a bulletin line of "C:\" or ".") is a directory: nothing stands beside it
  if (resolve(path, r) || r.nul || r.comps.empty()) return 0;
  std::string dir = r.parent;
  std::string prefix = "." + r.comps.back() + TEMP_MARK;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> found;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // the name part matched case-insensitively, as the file it stands beside
    if (n.size() == prefix.size() + 6 && ieq(n.substr(0, prefix.size()), prefix)) found.push_back(n);
  }
  closedir(d);
  int removed = 0;
  time_t now = time(nullptr);
  for (const std::string& n : found) {
    std::string full = join(dir, n);
    int fd = open(full.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st;
    // young ones may be between their making and their lock; a locked one is being written
    bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > STALE_SECONDS &&
                 lock_whole(fd);
    if (stale && unlink(full.c_str()) == 0) removed++;
    close(fd);
  }
  return removed;
}

namespace {

// The holder of a lock lets go by closing its handle on the lock file. A waiter watches the
// file for closes, so it tries again as soon as the lock is free rather than at its next tick;
// the tick stays the bound (a file system that does not report another machine's close, no
// watch to be had).
struct RELEASE_WATCH {
  int fd = -1;
  int wait_id = -1;
  bool tried = false;
  static void drain(int fd, short, void*) {
    char buf[512];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  }
  // True when the watch has just been set up.
  bool start(const std::string& file) {
    if (tried) return false;
    tried = true;
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    if (inotify_add_watch(fd, file.c_str(), IN_CLOSE) < 0) {
      close(fd);
      fd = -1;
      return false;
    }
    wait_id = pc_wait_add(fd, POLLIN, drain, nullptr);
    return true;
  }
  ~RELEASE_WATCH() {
    if (wait_id >= 0) pc_wait_remove(wait_id);
    if (fd >= 0) close(fd);
  }
};

}  // namespace

DOS_RESULT dos_lock_file(const char* path, int32_t timeout_ms) {
  RESOLVED r;
  if (uint16_t e = resolve(path, r)) return fail(e);
  if (r.nul) return fail(DOSERR_ACCESS_DENIED);
  // What the caller has been shown goes out before the wait and the disk work under the lock.
  pc_flush_all();
  int fd = open(r.host.c_str(), open_flags(O_RDWR | O_CREAT, false), 0666);
  if (fd < 0) return fail(errno == ELOOP || errno == ENXIO ? DOSERR_ACCESS_DENIED : errno_to_dos(errno));
  if (uint16_t e = refused(fd, false)) {
    close(fd);
    return fail(e == NOT_OURS ? DOSERR_ACCESS_DENIED : e);
  }
  // every node's account must be able to open it for writing to lock it
  if (!r.exists) share_with_directory(fd, r.parent);
  int64_t deadline = pc_clock_monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  RELEASE_WATCH watch;
  for (;;) {
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Locks of the open file, not of the process: closing another handle of the same file
    // does not drop it, and a second lock from this process is refused like anyone's.
    int rc = fcntl(fd, F_OFD_SETLK, &fl);
    if (rc != 0 && errno == EINVAL) rc = fcntl(fd, F_SETLK, &fl);
    if (rc == 0) break;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
      // no locks on this file system (ENOLCK): an error of its own, never a wait
      int e = errno;
      close(fd);
      return fail(e == ENOLCK ? DOSERR_INVALID_FUNCTION : errno_to_dos(e, DOSERR_LOCK));
    }
    if (pc_clock_monotonic_ms() >= deadline) {
      close(fd);
      return fail(DOSERR_LOCK);
    }
    // once watched, one more try: the holder may have let go before the watch was set
    if (watch.start(r.host)) continue;
    pc_yield();   // the line and the screen stay served while we wait
  }
  int h = new_handle(fd, H_LOCK);
  if (h < 0) {
    close(fd);
    return fail(DOSERR_TOO_MANY_FILES);
  }
  return ok(uint16_t(h));
}

DOS_RESULT dos_unlock_file(uint16_t lock) {
  HANDLE_SLOT* s = slot(lock);
  if (!s || s->kind != H_LOCK) return fail(DOSERR_INVALID_HANDLE);
  close(s->fd);
  *s = HANDLE_SLOT{};
  return ok();
}

// ---------------------------------------------------------------- why a file is refused

namespace {

// The name of ID in /etc/passwd or /etc/group; a number for an id not listed there.
std::string id_name(const char* table, unsigned id) {
  std::vector<std::string> e = id_entry(table, id);
  return e.empty() || e[0].empty() ? std::to_string(id) : e[0];
}

std::string account_name(uid_t uid) {
  std::string n = id_name("/etc/passwd", uid);
  return n == std::to_string(uid) ? "uid " + n : n + " (uid " + std::to_string(uid) + ")";
}

std::string group_name(gid_t gid) { return id_name("/etc/group", gid); }

std::string owner_and_mode(const struct stat& st) {
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  return id_name("/etc/passwd", st.st_uid) + ":" + group_name(st.st_gid) + " " + mode;
}

}  // namespace

bool dos_can_write(const char* name, bool lock) {
  RESOLVED r;
  if (resolve(name, r)) return false;
  if (r.nul) return !lock;
  struct stat st;
  if (lstat(r.host.c_str(), &st) != 0) return access(r.parent.c_str(), W_OK | X_OK) == 0;
  if (S_ISLNK(st.st_mode) && g_follow_links && stat(r.host.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && access(r.host.c_str(), lock ? R_OK | W_OK : W_OK) == 0;
}

std::string dos_write_refusal(const char* name, bool lock) {
  std::string me = "account " + account_name(geteuid());
  const char* needs = lock ? " needs read and write permission on it" : " needs write permission on it";
  RESOLVED r;
  if (resolve(name, r)) return "its directory does not exist";
  struct stat st;
  if (lstat(r.host.c_str(), &st) != 0) {
    std::string t = r.host + " does not exist";
    struct stat d;
    if (stat(r.parent.c_str(), &d) == 0) t += " and its directory is " + owner_and_mode(d);
    if (access(r.parent.c_str(), W_OK) != 0 && errno == EROFS) return t + ", on a read-only file system";
    return t + "; " + me + " needs write permission on the directory to make it";
  }
  if (S_ISLNK(st.st_mode) && !g_follow_links) return r.host + " is a symbolic link (DOS_FOLLOW_LINKS is not ON)";
  if (S_ISLNK(st.st_mode) && stat(r.host.c_str(), &st) != 0) return r.host + " is a link to nothing";
  if (!S_ISREG(st.st_mode)) return r.host + " is not a plain file";
  std::string t = r.host + " is " + owner_and_mode(st);
  if (access(r.host.c_str(), lock ? R_OK | W_OK : W_OK) != 0 && errno == EROFS)
    return t + ", on a read-only file system";
  return t + "; " + me + needs;
}

// ---------------------------------------------------------------- start

bool dos_allow_devices(bool on) {
  bool was = g_devices_allowed;
  g_devices_allowed = on;
  return was;
}

void INIT_DOSFILE() {
  DOS_PLAIN_STDIO = false;
  const char* links = getenv("DOS_FOLLOW_LINKS");
  g_follow_links = links && ieq(links, "ON");
  g_devices_allowed = false;
  init_handles();
  char buf[PATH_MAX];
  for (int d = 0; d < 26; d++) {
    char var[] = "DOS_DRIVE_?";
    var[10] = char('A' + d);
    const char* v = getenv(var);
    std::string root = v ? v : "";
    if (!root.empty() && realpath(root.c_str(), buf)) root = buf;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    g_root[d] = root == "/" ? "" : root;
    g_cwd[d].clear();
  }
  g_drive = 2;
  if (getcwd(buf, sizeof buf)) {
    std::string dos = pc_host_to_dos(buf);
    int d = dos[0] - 'A';
    std::string host = root_of(d);
    std::string cwd = buf;
    std::string rest = host == "/" ? cwd : cwd.substr(host.size());
    std::vector<std::string> comps;
    size_t i = 0;
    while (i < rest.size()) {
      size_t j = rest.find('/', i);
      if (j == std::string::npos) j = rest.size();
      if (j > i) comps.push_back(rest.substr(i, j - i));
      i = j + 1;
    }
    g_drive = d;
    g_cwd[d] = comps;
  }
}
