// DOS file services (int 21h) on the host file system, with DOS error codes, and the
// translation of DOS names: drive letter -> host directory (DOS_DRIVE_C=/srv/bbs; unset drives
// map to "/"), "\" and "/" both separate, each component matched case-insensitively against
// what exists (a new file gets the name as written), NUL is the null device, ".." stops at the
// drive root. Handles 0-2 are the standard ones; writes to 1 and 2 go to the DOS console
// (pc/console/ansicon) unless redirected by the host.
#pragma once

#include <cstdint>
#include <string>

// What a DOS call hands back: the registers that matter and the carry flag (set = error,
// AX then holds the DOS error code).
struct DOS_RESULT {
  uint16_t AX;
  uint16_t BX;
  uint16_t DX;
  bool CF;
};

// DOS error codes.
constexpr uint16_t DOSERR_INVALID_FUNCTION = 1, DOSERR_FILE_NOT_FOUND = 2,
                   DOSERR_PATH_NOT_FOUND = 3, DOSERR_TOO_MANY_FILES = 4,
                   DOSERR_ACCESS_DENIED = 5, DOSERR_INVALID_HANDLE = 6,
                   DOSERR_NO_MEMORY = 8, DOSERR_BAD_BLOCK = 9, DOSERR_INVALID_DRIVE = 15,
                   DOSERR_NOT_SAME_DEVICE = 17, DOSERR_NO_MORE_FILES = 18,
                   DOSERR_SEEK = 25, DOSERR_WRITE_FAULT = 29, DOSERR_READ_FAULT = 30,
                   DOSERR_GENERAL_FAILURE = 31, DOSERR_SHARING = 32, DOSERR_LOCK = 33,
                   DOSERR_FILE_EXISTS = 80, DOSERR_TIMEOUT = 121;

// Attributes (find-first, create).
constexpr uint8_t DOSATTR_READONLY = 0x01, DOSATTR_HIDDEN = 0x02, DOSATTR_SYSTEM = 0x04,
                  DOSATTR_VOLUME = 0x08, DOSATTR_DIRECTORY = 0x10, DOSATTR_ARCHIVE = 0x20;

// The find-first result, as in the disk transfer area, plus the search state.
struct DOS_DTA {
  uint8_t ATTR;
  uint16_t TIME, DATE;    // DOS packed time and date
  uint32_t SIZE;
  char NAME[13];          // as on disk (long names are cut to 12)
  std::string HOST_NAME;  // the entry's full host name
  std::string DIR, PATTERN;
  uint8_t SEARCH_ATTR;
  long NEXT;              // search position
};

// int 21h fn 30h: DOS version, AL major, AH minor (3.30).
uint16_t dos_get_version();
// int 21h fn 3Dh: open; MODE = access (0 read, 1 write, 2 read/write) | sharing bits (ignored).
DOS_RESULT dos_open_file(const char* name, uint8_t mode);
// int 21h fn 3Ch: create or truncate, ATTR as DOS (read-only honoured).
DOS_RESULT dos_create_file(const char* name, uint8_t attr);
// int 21h fn 3Eh: close.
DOS_RESULT dos_close_file(uint16_t handle);
// int 21h fn 3Fh: read; AX = bytes read (0 at end of file).
DOS_RESULT dos_read(uint16_t handle, void* buf, uint16_t count);
// int 21h fn 40h: write; AX = bytes written (short = disk full). COUNT 0 truncates here.
DOS_RESULT dos_write(uint16_t handle, const void* buf, uint16_t count);
// int 21h fn 42h: seek from start (0), current (1) or end (2); DX:AX = new position.
DOS_RESULT dos_seek(uint16_t handle, int32_t offset, uint8_t method);
// int 21h fn 41h: delete.
DOS_RESULT dos_delete_file(const char* name);
// int 21h fn 56h: rename (fails with 5 when NEWNAME exists, 17 across drives).
DOS_RESULT dos_rename_file(const char* oldname, const char* newname);
// int 21h fn 4Eh / 4Fh: find first / next matching entry (wildcards * and ?).
DOS_RESULT dos_find_first(const char* pattern, uint8_t attr, DOS_DTA& dta);
DOS_RESULT dos_find_next(DOS_DTA& dta);
// int 21h fn 19h / 0Eh: current drive (0 = A); set answers the number of drives in AL.
uint8_t dos_get_drive();
DOS_RESULT dos_set_drive(uint8_t drive);
// int 21h fn 47h: current directory of DRIVE (0 default, 1 = A) without drive and leading "\".
DOS_RESULT dos_get_current_dir(uint8_t drive, char out[65]);
// int 21h fn 3Bh: change directory (the host's working directory follows).
DOS_RESULT dos_set_current_dir(const char* path);
// int 21h fn 4400h: device information; DX bit 7 set for a character device.
DOS_RESULT dos_ioctl_get_info(uint16_t handle);
// The size of an open file in bytes (what a seek to the end would answer), position kept.
DOS_RESULT dos_get_file_size(uint16_t handle, uint32_t* size);

// DOS name -> host path. EXISTS tells whether the last component was found; a missing
// directory on the way is error 3 (CF set).
DOS_RESULT pc_dos_to_host(const char* name, std::string& host, bool* exists = nullptr);
// The DOS view of a host directory ("C:\NODE1"); drive C at "/" outside every mapping.
std::string pc_host_to_dos(const std::string& host_dir);

// Whole-file rewrites that never tear: a temporary file ".NAME.zvXXXXXX" beside PATH (locked
// while open), written through the returned handle; commit = flush to disk, rename over PATH;
// abandon = remove the temporary. PATH is untouched until commit. When the temporary file
// cannot be made, or cannot get PATH's owner, group and mode (a node of another account), or
// PATH has other links, or IN_PLACE asks for it, PATH itself is written at commit: the new
// text in one write from its start, the length fixed after it (a shorter text filled with
// PAD, when given, until then), the old text put back when the write falls short.
DOS_RESULT dos_create_replacement(const char* path, bool in_place = false, int pad = -1);
DOS_RESULT dos_commit_replacement(uint16_t handle);
DOS_RESULT dos_abandon_replacement(uint16_t handle);
// The replacement behind HANDLE writes the file in place.
bool dos_replacement_in_place(uint16_t handle);
// Removes the temporary files of replacements of PATH that a killed program left: older than
// a minute and locked by nobody. Answers how many.
int dos_remove_stale_replacements(const char* path);
// Exclusive advisory lock (fcntl, works over NFS) on PATH (created when missing, with the
// directory's group and group write where the directory has them), waiting up to TIMEOUT_MS
// (0 = try once). AX = lock handle; error 33 on time-out, 1 where the file system has no locks.
DOS_RESULT dos_lock_file(const char* path, int32_t timeout_ms);
DOS_RESULT dos_unlock_file(uint16_t lock);

// Whether this account can rewrite NAME (the file writable, or a missing file's directory),
// or with LOCK also open it to lock it (read and write).
bool dos_can_write(const char* name, bool lock = false);
// Why it cannot, for an error line: the host path, its owner, group and mode (a missing
// file's directory's), and what the account the door runs as lacks.
std::string dos_write_refusal(const char* name, bool lock = false);

// Files the door makes (create, a new file's replacement, the lock file) in a directory
// open to its group get the directory's group and the group's read and write.

// Opens and creates take only regular files (and NUL): a symbolic link as the last part of a
// name (unless DOS_FOLLOW_LINKS=ON), a FIFO, a device, a socket or a directory is refused -
// open: error 2, as a missing file; create, replacement, lock: error 5 - never read, written
// through or waited on. While allowed (the sysop's capture file), character devices and
// FIFOs are taken too, opened without blocking. Answers the previous setting.
bool dos_allow_devices(bool on);

// Drives from DOS_DRIVE_*, DOS_FOLLOW_LINKS, current drive/directory from the host's, all
// handles closed.
void INIT_DOSFILE();

// Set by tools that are no door (no sysop screen): DOS handles 1 and 2 write to the host's
// standard output and error instead of the local screen.
extern bool DOS_PLAIN_STDIO;
