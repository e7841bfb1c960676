#include "pc/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pc::hostfs {

namespace {

// Root ignores permissions, so the bits are read rather than relying on
// open() to refuse.
Entry ToEntry(const struct stat& st) {
  Entry e;
  e.regular = S_ISREG(st.st_mode);
  e.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  e.size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  return e;
}

Status FromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ELOOP:
    case ENOTDIR:
      return Status::kNotFound;
    case EMFILE:
    case ENFILE:
      return Status::kTooManyOpen;
    default:
      return Status::kDenied;
  }
}

}  // namespace

bool Dir::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

void Dir::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::vector<std::string> Dir::RegularFiles() const {
  std::vector<std::string> names;
  if (fd_ < 0) return names;
  // A fresh descriptor for the listing, so that the directory's own
  // position is never shared.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    struct stat st {};
    if (::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

bool Dir::Stat(const std::string& name, Entry& e) const {
  struct stat st {};
  if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  e = ToEntry(st);
  return true;
}

Status Dir::OpenFile(const std::string& name, bool read, bool write, File& f, Entry& e) const {
  f = -1;
  if (fd_ < 0) return Status::kNotFound;
  const int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  // O_NONBLOCK: opening a FIFO planted under the name must not hang.
  const int fd = ::openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::kNotFound;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  e = ToEntry(st);
  f = fd;
  return Status::kOk;
}

Status Dir::CreateFile(const std::string& name, File& f) const {
  f = -1;
  if (fd_ < 0) return Status::kDenied;
  const int fd = ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return FromErrno(errno);
  f = fd;
  return Status::kOk;
}

bool Dir::Remove(const std::string& name) const { return fd_ >= 0 && ::unlinkat(fd_, name.c_str(), 0) == 0; }

bool Dir::RenameNoReplace(const std::string& from, const std::string& to) const {
  if (fd_ < 0) return false;
#ifdef RENAME_NOREPLACE
  if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // No atomic form here (an older kernel, a file system without it, a libc
  // without renameat2): check first, then rename.
  struct stat st {};
  if (::fstatat(fd_, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
  return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool Dir::Sync() const { return fd_ >= 0 && ::fsync(fd_) == 0; }

void CloseFile(File f) {
  if (f >= 0) ::close(f);
}

bool StatFile(File f, Entry& e) {
  struct stat st {};
  if (::fstat(f, &st) != 0) return false;
  e = ToEntry(st);
  return true;
}

bool Truncate(File f, uint64_t size) { return ::ftruncate(f, off_t(size)) == 0; }

bool SetReadOnly(File f) {
  struct stat st {};
  if (::fstat(f, &st) != 0) return false;
  return ::fchmod(f, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool Sync(File f) {
  for (;;) {
    if (::fsync(f) == 0) return true;
    if (errno == EINTR) continue;
    // A file system that cannot sync (EINVAL) keeps the data as well as it
    // can; only a failed write-back loses them.
    return errno != EIO && errno != ENOSPC && errno != EDQUOT;
  }
}

int64_t ReadAt(File f, void* buf, size_t n, uint64_t offset) {
  for (;;) {
    const ssize_t k = ::pread(f, buf, n, off_t(offset));
    if (k < 0 && errno == EINTR) continue;
    return k;
  }
}

int64_t WriteAt(File f, const void* buf, size_t n, uint64_t offset, bool& full) {
  full = false;
  for (;;) {
    const ssize_t k = ::pwrite(f, buf, n, off_t(offset));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) full = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
    return k;
  }
}

}  // namespace pc::hostfs
