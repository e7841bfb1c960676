// DOS: files in the mounted program directory (case-insensitive 8.3 names
// that never leave it), drives and current directories, the environment,
// the program's own path, date and time.
//
// The DOS tree is small and fixed. There is one drive, the drive letter of
// config.program_dir (C: by default). Its root holds the chain of
// directories that leads to the program's directory and nothing else; the
// program's directory is the host directory config.mount_dir. Only that
// directory holds files: the regular host files whose names are valid 8.3
// names (matched without regard to case). Host subdirectories, symbolic
// links and long names are invisible. Every name the program gives is
// resolved inside this tree, so no path reaches a host file outside the
// mounted directory.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host_fs.h"
#include "pc/types.h"

namespace pc {

class Machine;

class Dos {
 public:
  // DOS error codes (INT 21h, AX with the carry set).
  enum Error : uint16_t {
    kOk = 0,
    kInvalidFunction = 1,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kInvalidAccess = 12,
    kInvalidDrive = 15,
  };

  static constexpr int kHandles = 20;     // the job file table of the program
  static constexpr int kStdHandles = 5;   // CON in, CON out, CON err, AUX, PRN
  // The emulated drive's room for one file. A write that would grow a file
  // past it writes what fits, as DOS does on a full disk.
  static constexpr uint32_t kMaxFileSize = 32u * 1024 * 1024;
  // The date at power-on (a Friday); the time of day comes from the
  // configuration and the virtual clock, and the date follows midnights.
  static constexpr uint16_t kBootYear = 1995;
  static constexpr uint8_t kBootMonth = 10, kBootDay = 13;

  Dos() = default;
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  void Attach(Machine& m);
  // Power-on: closes every file a previous run left open, mounts the
  // program's directory, sets the current drive and directory from
  // config.start_dir and starts the clock.
  void Reset();

  // The services behind pc::dos (see pc/pc.h for the contract).
  uint16_t Open(std::string_view name, uint8_t mode, uint16_t& handle);
  uint16_t Create(std::string_view name, uint16_t attr, uint16_t& handle);
  // Closing a file that was written, and Commit, put its data on the disk
  // first, so a file closed is a file kept whatever happens to the process
  // or the machine afterwards.
  uint16_t Close(uint16_t handle);
  uint16_t Commit(uint16_t handle);
  uint16_t Read(uint16_t handle, void* buf, uint16_t n, uint16_t& got);
  uint16_t Write(uint16_t handle, const void* buf, uint16_t n, uint16_t& written);
  uint16_t Seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t& pos);
  uint16_t GetAttributes(std::string_view name, uint16_t& attr);
  uint16_t Delete(std::string_view name);
  // A rename is on the disk (the directory written) when it returns.
  uint16_t Rename(std::string_view from, std::string_view to);
  uint8_t GetDrive() const { return drive_; }
  uint8_t SetDrive(uint8_t drive);
  uint16_t GetCurrentDir(uint8_t drive, std::string& dir) const;
  uint16_t ChDir(std::string_view path);
  std::string ProgramPath() const;
  // The program's environment: a copy of config.env made at power-on.
  std::string GetEnv(std::string_view name) const;
  // Sets a variable of that copy (an empty value removes it), as a shell
  // would before it starts the program.
  void SetEnv(const std::string& name, const std::string& value);
  void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) const;
  void GetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& weekday) const;

  // INT 21h with registers, for callers that use the interrupt itself
  // (MsDos): names and buffers at DS:DX (ES:DI, DS:SI) in emulated memory.
  void Int21(Registers& r);

  // Canonical upper-case form of one name component. `lenient` follows what
  // DOS does with names a program passes (a longer name or extension is
  // cut to 8 or 3 characters, a trailing dot dropped); strict is for host
  // names, which are visible only when they already are valid 8.3 names.
  static bool Canonical83(std::string_view name, bool lenient, std::string& out);

  // Called just before every change the DOS makes to the host's files or
  // directory (open, create, truncate, write, sync, close, remove, rename),
  // so a test can stop the process at each one in turn.
  std::function<void()> before_change;

 private:
  enum class Kind : uint8_t { kFree, kConsole, kNull, kFile };
  struct Handle {
    Kind kind = Kind::kFree;
    hostfs::File fd = -1;
    uint8_t access = 0;  // 0 read, 1 write, 2 read/write
    uint32_t pos = 0;
    std::string name;    // canonical 8.3 name in the program's directory
    bool written = false;  // data written since the last sync
  };
  // A path resolved in the DOS tree: a directory (components below the
  // root) and, unless the path names a directory, a last component.
  struct Resolved {
    std::vector<std::string> dir;
    std::string leaf;        // canonical; empty when the path is a directory
    bool leaf_valid = true;  // false: the last component is no valid name
  };
  enum class DirKind { kNone, kAncestor, kMount };

  uint16_t Resolve(std::string_view path, Resolved& out) const;
  DirKind KindOf(const std::vector<std::string>& dir) const;
  bool IsDirectory(const std::vector<std::string>& dir) const { return KindOf(dir) != DirKind::kNone; }
  // The host name of the visible file with this canonical name, or "".
  std::string FindHostFile(const std::string& canonical) const;
  bool IsOpen(const std::string& canonical) const;
  Handle* Get(uint16_t handle);
  int FreeSlot() const;
  void CloseAll();
  // Finds a file in the program's directory for Open, Delete, Rename.
  uint16_t LocateFile(std::string_view name, std::string& canonical, std::string& host) const;
  Time Elapsed() const;
  void BeforeChange() const {
    if (before_change) before_change();
  }
  // Puts a written file's data on the disk: kOk, or kAccessDenied when the
  // disk reports that it lost them.
  uint16_t SyncFile(Handle& h);

  Machine* m_ = nullptr;
  hostfs::Dir dir_;                  // the mounted host directory
  char drive_letter_ = 'C';          // the one drive there is
  uint8_t drive_ = 2;                // current drive, 0 = A:
  std::vector<std::string> mount_;   // program_dir below the root
  std::vector<std::string> cwd_;     // current directory of the drive
  std::array<Handle, kHandles> handles_{};
  std::map<std::string, std::string> env_;
  Time boot_ = 0;
};

}  // namespace pc
