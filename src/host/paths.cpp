#include "host/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// The installed data directory relative to the installed executables; the
// build sets it from its install layout.
#ifndef PILEMAX_DATA_FROM_BIN
#define PILEMAX_DATA_FROM_BIN "../share/games/pilemax"
#endif

namespace host {

namespace {

constexpr const char* kDataFile = "PILEMAX.DAT";
// The program's options block: its signature, then 16 option bytes.
constexpr uint8_t kOptionsSignature[4] = {0x15, 0xCD, 0x5B, 0x07};
constexpr size_t kOptionsBlockBytes = 20;
// Far more than any data file; a larger file is not read into memory.
constexpr off_t kMaxDataFileBytes = 4 << 20;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Writable(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

std::string Errno() { return std::strerror(errno); }

// Reads a whole regular file of at most kMaxDataFileBytes.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + Errno();
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxDataFileBytes) {
    error = "cannot read " + path + ": not a data file";
    close(fd);
    return false;
  }
  out.clear();
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + Errno();
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (out.size() + size_t(n) > size_t(kMaxDataFileBytes)) {
      error = "cannot read " + path + ": not a data file";
      close(fd);
      return false;
    }
    out.insert(out.end(), buf, buf + n);
  }
  close(fd);
  return true;
}

// Writes `bytes` under a name the program cannot see (not an 8.3 name), then
// renames it over `path`, so an interrupted start never leaves a half file.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  const size_t slash = path.rfind('/');
  const std::string tmp = path.substr(0, slash + 1) + ".PILEMAX.DAT.new";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = "cannot write " + tmp + ": " + Errno();
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (!ok) error = "cannot write " + tmp + ": " + Errno();
  if (close(fd) != 0 && ok) {
    ok = false;
    error = "cannot write " + tmp + ": " + Errno();
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = "cannot replace " + path + ": " + Errno();
  }
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace

bool MakeDirectories(const std::string& dir, unsigned mode, std::string& error) {
  if (dir.empty()) {
    error = "no directory named";
    return false;
  }
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (IsDirectory(part)) continue;
    if (mkdir(part.c_str(), mode_t(mode)) != 0 && !(errno == EEXIST && IsDirectory(part))) {
      error = "cannot create " + part + ": " + Errno();
      return false;
    }
  }
  return true;
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  const std::string path(buf, size_t(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

ProgramDirContext ProgramDirContext::FromEnvironment() {
  ProgramDirContext c;
  c.exe_dir = ExecutableDir();
  std::error_code ec;
  const std::filesystem::path data = std::filesystem::weakly_canonical(
      std::filesystem::path(c.exe_dir) / PILEMAX_DATA_FROM_BIN / kDataFile, ec);
  c.installed_data = ec ? c.exe_dir + "/" PILEMAX_DATA_FROM_BIN "/" + kDataFile : data.string();
  if (const char* x = std::getenv("XDG_DATA_HOME")) c.xdg_data_home = x;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
    c.home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    c.home = pw->pw_dir;
  }
  return c;
}

size_t DataFileChunkLength(const std::vector<uint8_t>& data) {
  if (data.size() >= kOptionsBlockBytes &&
      std::memcmp(data.data() + data.size() - kOptionsBlockBytes, kOptionsSignature, sizeof kOptionsSignature) == 0) {
    return data.size() - kOptionsBlockBytes;
  }
  return data.size();
}

std::vector<uint8_t> MergeOptionsBlock(const std::vector<uint8_t>& installed, const std::vector<uint8_t>& user) {
  std::vector<uint8_t> out(installed.begin(), installed.begin() + long(DataFileChunkLength(installed)));
  const size_t user_chunks = DataFileChunkLength(user);
  out.insert(out.end(), user.begin() + long(user_chunks), user.end());
  return out;
}

ProgramDir ResolveProgramDir(const std::optional<std::string>& override_dir) {
  return ResolveProgramDir(override_dir, ProgramDirContext::FromEnvironment());
}

ProgramDir ResolveProgramDir(const std::optional<std::string>& override_dir, const ProgramDirContext& context) {
  ProgramDir r;
  if (override_dir) {
    r.path = *override_dir;
    return r;
  }
  const std::string exe_data = context.exe_dir + "/" + kDataFile;
  const bool exe_has_data = IsRegularFile(exe_data);
  if (exe_has_data && Writable(context.exe_dir) && Writable(exe_data)) {
    r.path = context.exe_dir;
    return r;
  }
  std::string source;
  if (exe_has_data) {
    source = exe_data;
  } else if (!context.installed_data.empty() && IsRegularFile(context.installed_data)) {
    source = context.installed_data;
  }

  std::string user_dir;
  if (!context.xdg_data_home.empty() && context.xdg_data_home[0] == '/') {
    user_dir = context.xdg_data_home + "/pilemax";
  } else if (!context.home.empty()) {
    user_dir = context.home + "/.local/share/pilemax";
  }
  const std::string user_data = user_dir + "/" + kDataFile;
  if (source.empty()) {
    // Nothing installed: a user's copy still plays; else the program is
    // started where it always was and reports the missing file itself.
    r.path = !user_dir.empty() && IsRegularFile(user_data) ? user_dir : context.exe_dir;
    return r;
  }
  if (user_dir.empty()) {
    r.error = "cannot find the user's data directory: neither XDG_DATA_HOME nor HOME is set";
    return r;
  }
  std::vector<uint8_t> installed;
  if (!MakeDirectories(user_dir, 0700, r.error) || !ReadFile(source, installed, r.error)) return r;

  if (!IsRegularFile(user_data)) {
    if (!WriteFileAtomically(user_data, installed, r.error)) return r;
    r.notes.push_back("copied " + source + " to " + user_data);
    r.copied = true;
  } else {
    std::vector<uint8_t> mine;
    std::string unreadable;
    if (!ReadFile(user_data, mine, unreadable)) mine.clear();  // replaced whole, as damaged
    const size_t a = DataFileChunkLength(installed), b = DataFileChunkLength(mine);
    if (a != b || (a > 0 && std::memcmp(installed.data(), mine.data(), a) != 0)) {
      if (!WriteFileAtomically(user_data, MergeOptionsBlock(installed, mine), r.error)) return r;
      r.notes.push_back("replaced " + user_data + " with the installed " + source +
                        (DataFileChunkLength(mine) < mine.size() ? ", keeping the options" : ""));
      r.copied = true;
    }
  }
  r.path = user_dir;
  return r;
}

}  // namespace host
