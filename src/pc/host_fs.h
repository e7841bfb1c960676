// The host's file system as DOS uses it: one mounted directory, files in it
// by their host names (never through links or into subdirectories), and
// reads and writes at a position. DOS (dos.cpp) calls nothing else of the
// host, so a host without POSIX (the browser) can supply this file's
// functions itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc::hostfs {

enum class Status { kOk, kNotFound, kTooManyOpen, kDenied };

struct Entry {
  bool regular = false;    // a plain file (not a directory, link or device)
  bool read_only = false;  // nobody may write it by its permission bits
  uint64_t size = 0;
};

// An open host file; -1 is none.
using File = int;

class Dir {
 public:
  Dir() = default;
  ~Dir() { Close(); }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The names of the regular files in the directory (links not followed).
  std::vector<std::string> RegularFiles() const;
  // The entry of that name, links not followed; false when there is none.
  bool Stat(const std::string& name, Entry& e) const;
  // Opens a regular file (a link or anything else: kNotFound) for reading,
  // writing or both; `e` receives its entry.
  Status OpenFile(const std::string& name, bool read, bool write, File& f, Entry& e) const;
  // Creates a new file for reading and writing; an entry of that name,
  // whatever it is, makes it fail.
  Status CreateFile(const std::string& name, File& f) const;
  bool Remove(const std::string& name) const;
  // Renames `from` to `to`, never replacing an entry called `to`.
  bool RenameNoReplace(const std::string& from, const std::string& to) const;
  // Writes the directory's entries (a rename, a new or removed name) to the
  // disk.
  bool Sync() const;

 private:
  int fd_ = -1;
};

void CloseFile(File f);
bool StatFile(File f, Entry& e);
bool Truncate(File f, uint64_t size);
bool SetReadOnly(File f);  // clears every write permission bit
// Writes the file's data to the disk before returning; false when the disk
// reports that it could not (the data may be lost).
bool Sync(File f);
// Reads up to n bytes at `offset`: the count read (0 at the end) or -1.
int64_t ReadAt(File f, void* buf, size_t n, uint64_t offset);
// Writes up to n bytes at `offset`: the count written or -1; `full` tells
// a full disk (or a file at the host's size limit) from other failures.
int64_t WriteAt(File f, const void* buf, size_t n, uint64_t offset, bool& full);

}  // namespace pc::hostfs
