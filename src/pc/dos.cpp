#include "pc/dos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Characters DOS accepts in a file name besides letters and digits.
bool NameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) s += '\\';
    s += parts[i];
  }
  return s;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = int64_t(yoe) + era * 400 + (m <= 2);
}

// A file carries the DOS read-only attribute when nobody may write it by
// its permission bits (hostfs::Entry::read_only).
uint16_t StatusToDos(hostfs::Status s) {
  switch (s) {
    case hostfs::Status::kOk: return Dos::kOk;
    case hostfs::Status::kNotFound: return Dos::kFileNotFound;
    case hostfs::Status::kTooManyOpen: return Dos::kTooManyOpenFiles;
    case hostfs::Status::kDenied: break;
  }
  return Dos::kAccessDenied;
}

// ASCIZ string in emulated memory (names for INT 21h), at most 127 bytes.
std::string ReadAsciz(uint16_t seg, uint16_t off) {
  std::string s;
  for (int i = 0; i < 127; ++i) {
    const char c = char(PeekB(seg, uint16_t(off + i)));
    if (c == '\0') break;
    s += c;
  }
  return s;
}

}  // namespace

Dos::~Dos() {
  CloseAll();
}

void Dos::Attach(Machine& m) { m_ = &m; }

bool Dos::Canonical83(std::string_view name, bool lenient, std::string& out) {
  out.clear();
  const size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (ext.find('.') != std::string_view::npos) return false;
  if (dot != std::string_view::npos && ext.empty() && !lenient) return false;  // "NAME."
  if (base.empty()) return false;
  if (lenient) {
    base = base.substr(0, 8);
    ext = ext.substr(0, 3);
  } else if (base.size() > 8 || ext.size() > 3) {
    return false;
  }
  for (char c : base) {
    if (!NameChar(c)) return false;
  }
  for (char c : ext) {
    if (!NameChar(c)) return false;
  }
  for (char c : base) out += Upper(c);
  if (!ext.empty()) {
    out += '.';
    for (char c : ext) out += Upper(c);
  }
  return true;
}

void Dos::CloseAll() {
  for (Handle& h : handles_) {
    if (h.kind == Kind::kFile) hostfs::CloseFile(h.fd);
    h = Handle{};
  }
}

void Dos::Reset() {
  CloseAll();
  handles_[0].kind = Kind::kConsole;
  handles_[1].kind = Kind::kConsole;
  handles_[2].kind = Kind::kConsole;
  handles_[3].kind = Kind::kNull;  // AUX: nothing attached
  handles_[4].kind = Kind::kNull;  // PRN: nothing attached
  for (int i = 0; i < kStdHandles; ++i) handles_[i].access = 2;

  dir_.Close();
  if (!m_->config.mount_dir.empty()) {
    if (!dir_.Open(m_->config.mount_dir)) m_->host.Notice("the program's directory cannot be opened; it appears empty");
  }

  // The program's directory: drive letter and components below the root.
  // Components that are no valid names are dropped.
  std::string_view pd = m_->config.program_dir;
  drive_letter_ = 'C';
  if (pd.size() >= 2 && pd[1] == ':' && Upper(pd[0]) >= 'A' && Upper(pd[0]) <= 'Z') {
    drive_letter_ = Upper(pd[0]);
    pd.remove_prefix(2);
  }
  mount_.clear();
  while (!pd.empty()) {
    const size_t sep = pd.find_first_of("\\/");
    const std::string_view part = pd.substr(0, sep);
    std::string c;
    if (!part.empty() && Canonical83(part, true, c)) mount_.push_back(c);
    if (sep == std::string_view::npos) break;
    pd.remove_prefix(sep + 1);
  }
  drive_ = uint8_t(drive_letter_ - 'A');

  cwd_.clear();
  Resolved start;
  if (Resolve(m_->config.start_dir, start) == kOk && start.leaf.empty()) cwd_ = start.dir;

  env_ = m_->config.env;
  boot_ = m_->Now();
}

Dos::DirKind Dos::KindOf(const std::vector<std::string>& dir) const {
  if (dir.size() > mount_.size()) return DirKind::kNone;
  if (!std::equal(dir.begin(), dir.end(), mount_.begin())) return DirKind::kNone;
  return dir.size() == mount_.size() ? DirKind::kMount : DirKind::kAncestor;
}

uint16_t Dos::Resolve(std::string_view path, Resolved& out) const {
  out = Resolved{};
  const size_t nul = path.find('\0');
  if (nul != std::string_view::npos) path = path.substr(0, nul);
  bool drive_given = false;
  if (path.size() >= 2 && path[1] == ':') {
    if (Upper(path[0]) != drive_letter_) return kPathNotFound;
    path.remove_prefix(2);
    drive_given = true;
  }
  if (path.empty() && !drive_given) return kPathNotFound;

  std::vector<std::string> dir;
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
    path.remove_prefix(1);
  } else {
    dir = cwd_;
  }

  std::vector<std::string_view> parts;
  if (!path.empty()) {
    while (true) {
      const size_t sep = path.find_first_of("\\/");
      parts.push_back(path.substr(0, sep));
      if (sep == std::string_view::npos) break;
      path.remove_prefix(sep + 1);
    }
  }

  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string_view part = parts[i];
    if (part.empty()) {
      if (last) break;  // a trailing separator: the path names a directory
      return kPathNotFound;
    }
    if (part == ".") continue;
    if (part == "..") {
      if (dir.empty()) return kPathNotFound;  // nothing lies above the root
      dir.pop_back();
      continue;
    }
    std::string c;
    const bool valid = Canonical83(part, true, c);
    if (!last) {
      if (!valid) return kPathNotFound;
      dir.push_back(c);
      if (!IsDirectory(dir)) return kPathNotFound;
      continue;
    }
    if (!valid) {
      out.leaf.assign(part);
      out.leaf_valid = false;
      break;
    }
    dir.push_back(c);
    if (IsDirectory(dir)) break;  // the last component is a directory
    dir.pop_back();
    out.leaf = c;
  }
  out.dir = std::move(dir);
  return kOk;
}

std::string Dos::FindHostFile(const std::string& canonical) const {
  if (!dir_.IsOpen()) return {};
  // Two host names that differ only in case map to one DOS name; the one
  // that sorts first (byte order) is the visible one.
  std::string best;
  std::string c;
  for (const std::string& host : dir_.RegularFiles()) {
    if (!Canonical83(host, false, c) || c != canonical) continue;
    if (best.empty() || host < best) best = host;
  }
  return best;
}

bool Dos::IsOpen(const std::string& canonical) const {
  for (const Handle& h : handles_) {
    if (h.kind == Kind::kFile && h.name == canonical) return true;
  }
  return false;
}

Dos::Handle* Dos::Get(uint16_t handle) {
  if (handle >= kHandles || handles_[handle].kind == Kind::kFree) return nullptr;
  return &handles_[handle];
}

int Dos::FreeSlot() const {
  for (int i = kStdHandles; i < kHandles; ++i) {
    if (handles_[i].kind == Kind::kFree) return i;
  }
  return -1;
}

uint16_t Dos::LocateFile(std::string_view name, std::string& canonical, std::string& host) const {
  Resolved r;
  if (const uint16_t e = Resolve(name, r); e != kOk) return e;
  if (r.leaf.empty()) return kAccessDenied;  // a directory
  if (!r.leaf_valid || KindOf(r.dir) != DirKind::kMount) return kFileNotFound;
  host = FindHostFile(r.leaf);
  if (host.empty()) return kFileNotFound;
  canonical = r.leaf;
  return kOk;
}

uint16_t Dos::Open(std::string_view name, uint8_t mode, uint16_t& handle) {
  const uint8_t access = mode & 7;  // the sharing bits above are not modelled
  if (access > 2) return kInvalidAccess;
  std::string canonical, host;
  if (const uint16_t e = LocateFile(name, canonical, host); e != kOk) return e;
  const int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;

  hostfs::File fd = -1;
  hostfs::Entry st;
  BeforeChange();
  if (const hostfs::Status e = dir_.OpenFile(host, access != 1, access != 0, fd, st); e != hostfs::Status::kOk) {
    return StatusToDos(e);
  }
  if (access != 0 && st.read_only) {
    hostfs::CloseFile(fd);
    return kAccessDenied;
  }

  Handle& h = handles_[slot];
  h = Handle{Kind::kFile, fd, access, 0, canonical};
  handle = uint16_t(slot);
  return kOk;
}

uint16_t Dos::Create(std::string_view name, uint16_t attr, uint16_t& handle) {
  Resolved r;
  if (const uint16_t e = Resolve(name, r); e != kOk) return e;
  if (r.leaf.empty()) return kAccessDenied;  // a directory of that name
  if (!r.leaf_valid) return kPathNotFound;
  if (KindOf(r.dir) != DirKind::kMount || !dir_.IsOpen()) return kAccessDenied;
  if (attr & 0x18) return kAccessDenied;  // no volume labels or directories
  const int slot = FreeSlot();
  if (slot < 0) return kTooManyOpenFiles;

  hostfs::File fd = -1;
  const std::string host = FindHostFile(r.leaf);
  if (!host.empty()) {
    hostfs::Entry st;
    if (!dir_.Stat(host, st)) return kAccessDenied;
    if (st.read_only) return kAccessDenied;
    BeforeChange();
    const hostfs::Status e = dir_.OpenFile(host, true, true, fd, st);
    if (e == hostfs::Status::kTooManyOpen) return kTooManyOpenFiles;
    if (e != hostfs::Status::kOk) return kAccessDenied;
    BeforeChange();
    if (!hostfs::Truncate(fd, 0)) {
      hostfs::CloseFile(fd);
      return kAccessDenied;
    }
  } else {
    // A new file gets the name as DOS stores it, in capitals. Creating
    // never touches an invisible host entry of that name (a link, a
    // directory).
    BeforeChange();
    const hostfs::Status e = dir_.CreateFile(r.leaf, fd);
    if (e == hostfs::Status::kTooManyOpen) return kTooManyOpenFiles;
    if (e != hostfs::Status::kOk) return kAccessDenied;
  }
  if (attr & 0x01) hostfs::SetReadOnly(fd);
  Handle& h = handles_[slot];
  // A created (or emptied) file counts as written: closing it puts it on
  // the disk even when nothing is written into it.
  h = Handle{Kind::kFile, fd, 2, 0, r.leaf, true};
  handle = uint16_t(slot);
  return kOk;
}

uint16_t Dos::SyncFile(Handle& h) {
  if (h.kind != Kind::kFile || !h.written) return kOk;
  BeforeChange();
  h.written = false;
  return hostfs::Sync(h.fd) ? kOk : kAccessDenied;
}

uint16_t Dos::Close(uint16_t handle) {
  Handle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  // The handle is freed whether or not the data reached the disk, as DOS
  // frees it; the error tells the program that they may not have.
  const uint16_t err = SyncFile(*h);
  if (h->kind == Kind::kFile) {
    BeforeChange();
    hostfs::CloseFile(h->fd);
  }
  *h = Handle{};
  return err;
}

uint16_t Dos::Commit(uint16_t handle) {
  Handle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  return SyncFile(*h);
}

uint16_t Dos::Read(uint16_t handle, void* buf, uint16_t n, uint16_t& got) {
  got = 0;
  Handle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->kind != Kind::kFile) return kOk;  // the console and AUX give end of file
  if (h->access == 1) return kAccessDenied;
  if (n == 0) return kOk;
  if (buf == nullptr) return kAccessDenied;
  auto* p = static_cast<uint8_t*>(buf);
  uint32_t done = 0;
  while (done < n) {
    const int64_t k = hostfs::ReadAt(h->fd, p + done, n - done, uint64_t(h->pos) + done);
    if (k < 0) {
      if (done == 0) return kAccessDenied;
      break;
    }
    if (k == 0) break;
    done += uint32_t(k);
  }
  got = uint16_t(done);
  h->pos += done;
  return kOk;
}

uint16_t Dos::Write(uint16_t handle, const void* buf, uint16_t n, uint16_t& written) {
  written = 0;
  Handle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (n > 0 && buf == nullptr) return kAccessDenied;
  if (h->kind == Kind::kConsole) {
    if (n > 0) m_->video_bios.Tty(static_cast<const uint8_t*>(buf), n);
    written = n;
    return kOk;
  }
  if (h->kind == Kind::kNull) {
    written = n;
    return kOk;
  }
  if (h->access == 0) return kAccessDenied;
  if (n == 0) {
    // A write of nothing sets the file's length to the position.
    if (h->pos <= kMaxFileSize) {
      BeforeChange();
      if (!hostfs::Truncate(h->fd, h->pos)) return kAccessDenied;
      h->written = true;
    }
    return kOk;
  }
  const uint32_t room = h->pos >= kMaxFileSize ? 0 : kMaxFileSize - h->pos;
  const uint32_t todo = std::min<uint32_t>(n, room);
  const auto* p = static_cast<const uint8_t*>(buf);
  uint32_t done = 0;
  while (done < todo) {
    bool full = false;
    BeforeChange();
    h->written = true;
    const int64_t k = hostfs::WriteAt(h->fd, p + done, todo - done, uint64_t(h->pos) + done, full);
    if (k < 0 && done == 0 && !full) return kAccessDenied;
    if (k <= 0) break;  // the disk is full: a short count, as DOS reports it
    done += uint32_t(k);
  }
  written = uint16_t(done);
  h->pos += done;
  return kOk;
}

uint16_t Dos::Seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t& pos) {
  Handle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (whence > dos::kFromEnd) return kInvalidFunction;
  if (h->kind != Kind::kFile) {
    pos = 0;
    return kOk;
  }
  // The pointer is an unsigned 32-bit number, as in CX:DX: a move before
  // the start of the file wraps around (and later reads find nothing there).
  uint32_t base = 0;
  if (whence == dos::kFromCurrent) base = h->pos;
  if (whence == dos::kFromEnd) {
    hostfs::Entry st;
    if (!hostfs::StatFile(h->fd, st)) return kAccessDenied;
    base = st.size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(st.size);
  }
  h->pos = base + uint32_t(offset);
  pos = h->pos;
  return kOk;
}

uint16_t Dos::GetAttributes(std::string_view name, uint16_t& attr) {
  Resolved r;
  if (const uint16_t e = Resolve(name, r); e != kOk) return e;
  if (r.leaf.empty()) {
    if (r.dir.empty()) return kFileNotFound;  // the root has no directory entry
    attr = 0x10;
    return kOk;
  }
  if (!r.leaf_valid || KindOf(r.dir) != DirKind::kMount) return kFileNotFound;
  const std::string host = FindHostFile(r.leaf);
  hostfs::Entry st;
  if (host.empty() || !dir_.Stat(host, st)) return kFileNotFound;
  attr = uint16_t(0x20 | (st.read_only ? 0x01 : 0x00));
  return kOk;
}

uint16_t Dos::Delete(std::string_view name) {
  std::string canonical, host;
  if (const uint16_t e = LocateFile(name, canonical, host); e != kOk) return e;
  // An open file is not deleted (as with file sharing loaded).
  if (IsOpen(canonical)) return kAccessDenied;
  hostfs::Entry st;
  if (!dir_.Stat(host, st)) return kFileNotFound;
  if (st.read_only) return kAccessDenied;
  BeforeChange();
  if (!dir_.Remove(host)) return kAccessDenied;
  return kOk;
}

uint16_t Dos::Rename(std::string_view from, std::string_view to) {
  std::string canonical, host;
  if (const uint16_t e = LocateFile(from, canonical, host); e != kOk) return e;
  Resolved r;
  if (const uint16_t e = Resolve(to, r); e != kOk) return e;
  if (r.leaf.empty()) return kAccessDenied;  // a directory of that name exists
  if (!r.leaf_valid) return kPathNotFound;
  if (KindOf(r.dir) != DirKind::kMount) return kAccessDenied;  // files stay in the program's directory
  if (IsOpen(canonical)) return kAccessDenied;
  if (!FindHostFile(r.leaf).empty()) return kAccessDenied;  // the new name is taken
  // Never replace a host entry of the new name, visible or not.
  BeforeChange();
  if (!dir_.RenameNoReplace(host, r.leaf)) return kAccessDenied;
  // The new name on the disk before the program goes on: a program that
  // erased the old file first has its file back only then.
  BeforeChange();
  dir_.Sync();
  return kOk;
}

uint8_t Dos::SetDrive(uint8_t drive) {
  if (drive == uint8_t(drive_letter_ - 'A')) drive_ = drive;
  // The number of drive letters (LASTDRIVE=E, or up to the one drive).
  return uint8_t(std::max(5, drive_letter_ - 'A' + 1));
}

uint16_t Dos::GetCurrentDir(uint8_t drive, std::string& dir) const {
  const int d = drive == 0 ? drive_ : drive - 1;
  if (d != drive_letter_ - 'A') return kInvalidDrive;
  dir = Join(cwd_);
  return kOk;
}

uint16_t Dos::ChDir(std::string_view path) {
  Resolved r;
  if (const uint16_t e = Resolve(path, r); e != kOk) return e;
  if (!r.leaf.empty()) return kPathNotFound;  // a file, or nothing of that name
  cwd_ = std::move(r.dir);
  return kOk;
}

std::string Dos::ProgramPath() const {
  std::string p{drive_letter_, ':', '\\'};
  p += Join(mount_);
  if (!mount_.empty()) p += '\\';
  return p + m_->config.program_file;
}

void Dos::SetEnv(const std::string& name, const std::string& value) {
  for (auto it = env_.begin(); it != env_.end();) {
    it = SameNameIgnoringCase(it->first, name) ? env_.erase(it) : std::next(it);
  }
  if (!value.empty()) env_[name] = value;
}

std::string Dos::GetEnv(std::string_view name) const {
  for (const auto& [k, v] : env_) {
    if (SameNameIgnoringCase(k, name)) return v;
  }
  return {};
}

Time Dos::Elapsed() const { return m_->Now() > boot_ ? m_->Now() - boot_ : 0; }

void Dos::GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) const {
  const Time t = Elapsed();
  const uint64_t secs = (uint64_t(m_->config.clock_seconds) + uint64_t(t / kSecond)) % 86400;
  hour = uint8_t(secs / 3600);
  minute = uint8_t(secs / 60 % 60);
  second = uint8_t(secs % 60);
  hundredths = uint8_t(t % kSecond / (10 * kMillisecond));
}

void Dos::GetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& weekday) const {
  const int64_t days = DaysFromCivil(kBootYear, kBootMonth, kBootDay) +
                       int64_t((uint64_t(m_->config.clock_seconds) + uint64_t(Elapsed() / kSecond)) / 86400);
  int64_t y = 0;
  unsigned mo = 0, d = 0;
  CivilFromDays(days, y, mo, d);
  year = uint16_t(y);
  month = uint8_t(mo);
  day = uint8_t(d);
  weekday = uint8_t(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday; 0 = Sunday
}

void Dos::Int21(Registers& r) {
  uint16_t err = kOk;
  auto done = [&r](uint16_t e) {
    r.SetCarry(e != kOk);
    if (e != kOk) r.ax = e;
  };
  switch (r.ah()) {
    case 0x02: {
      uint16_t w = 0;
      const uint8_t c = r.dl();
      Write(1, &c, 1, w);
      r.al() = c;
      return;
    }
    case 0x09: {
      std::string s;
      for (uint32_t i = 0; i < 0x10000; ++i) {
        const char c = char(PeekB(r.ds, uint16_t(r.dx + i)));
        if (c == '$') break;
        s += c;
      }
      uint16_t w = 0;
      Write(1, s.data(), uint16_t(s.size()), w);
      r.al() = '$';
      return;
    }
    case 0x0E: r.al() = SetDrive(r.dl()); return;
    case 0x19: r.al() = GetDrive(); return;
    case 0x2A: {
      uint16_t y = 0;
      uint8_t mo = 0, d = 0, wd = 0;
      GetDate(y, mo, d, wd);
      r.cx = y;
      r.dh() = mo;
      r.dl() = d;
      r.al() = wd;
      return;
    }
    case 0x2C: GetTime(r.ch(), r.cl(), r.dh(), r.dl()); return;
    case 0x30: r.al() = 6; r.ah() = 22; r.bx = 0; r.cx = 0; return;
    case 0x3B: err = ChDir(ReadAsciz(r.ds, r.dx)); if (!err) r.ax = 0; break;
    case 0x3C: err = Create(ReadAsciz(r.ds, r.dx), r.cx, r.ax); break;
    case 0x3D: err = Open(ReadAsciz(r.ds, r.dx), r.al(), r.ax); break;
    case 0x3E: err = Close(r.bx); break;
    case 0x3F: {
      std::vector<uint8_t> tmp(r.cx);
      uint16_t got = 0;
      err = Read(r.bx, tmp.data(), r.cx, got);
      if (!err) {
        MemWrite(Far{r.ds, r.dx}, tmp.data(), got);
        r.ax = got;
      }
      break;
    }
    case 0x40: {
      std::vector<uint8_t> tmp(r.cx);
      MemRead(tmp.data(), Far{r.ds, r.dx}, r.cx);
      uint16_t written = 0;
      err = Write(r.bx, tmp.data(), r.cx, written);
      if (!err) r.ax = written;
      break;
    }
    case 0x41: err = Delete(ReadAsciz(r.ds, r.dx)); break;
    case 0x42: {
      uint32_t pos = 0;
      err = Seek(r.bx, r.al(), int32_t((uint32_t(r.cx) << 16) | r.dx), pos);
      if (!err) {
        r.ax = uint16_t(pos);
        r.dx = uint16_t(pos >> 16);
      }
      break;
    }
    case 0x43:
      if (r.al() != 0) {
        err = kInvalidFunction;  // setting attributes is not offered
      } else {
        err = GetAttributes(ReadAsciz(r.ds, r.dx), r.cx);
        if (!err) r.ax = r.cx;
      }
      break;
    case 0x47: {
      std::string dir;
      err = GetCurrentDir(r.dl(), dir);
      if (!err) {
        dir.resize(std::min<size_t>(dir.size(), 63));
        MemWrite(Far{r.ds, r.si}, dir.c_str(), uint32_t(dir.size() + 1));
        r.ax = 0x0100;
      }
      break;
    }
    case 0x4C: Halt(r.al());
    case 0x68: err = Commit(r.bx); break;
    case 0x56: err = Rename(ReadAsciz(r.ds, r.dx), ReadAsciz(r.es, r.di)); break;
    default: err = kInvalidFunction; break;
  }
  done(err);
}

// ---- the program's DOS calls ------------------------------------------------

namespace dos {
uint16_t Open(std::string_view name, uint8_t mode, uint16_t& handle) { return M().dos.Open(name, mode, handle); }
uint16_t Create(std::string_view name, uint16_t attr, uint16_t& handle) {
  return M().dos.Create(name, attr, handle);
}
uint16_t Close(uint16_t handle) { return M().dos.Close(handle); }
uint16_t Commit(uint16_t handle) { return M().dos.Commit(handle); }
uint16_t Read(uint16_t handle, void* buf, uint16_t n, uint16_t& got) { return M().dos.Read(handle, buf, n, got); }
uint16_t Write(uint16_t handle, const void* buf, uint16_t n, uint16_t& written) {
  return M().dos.Write(handle, buf, n, written);
}
uint16_t Seek(uint16_t handle, uint8_t whence, int32_t offset, uint32_t& pos) {
  return M().dos.Seek(handle, whence, offset, pos);
}
uint16_t GetAttributes(std::string_view name, uint16_t& attr) { return M().dos.GetAttributes(name, attr); }
uint16_t Delete(std::string_view name) { return M().dos.Delete(name); }
uint16_t Rename(std::string_view from, std::string_view to) { return M().dos.Rename(from, to); }
uint8_t GetDrive() { return M().dos.GetDrive(); }
uint8_t SetDrive(uint8_t drive) { return M().dos.SetDrive(drive); }
uint16_t GetCurrentDir(uint8_t drive, std::string& dir) { return M().dos.GetCurrentDir(drive, dir); }
uint16_t ChDir(std::string_view path) { return M().dos.ChDir(path); }
std::string ProgramPath() { return M().dos.ProgramPath(); }
std::string GetEnv(std::string_view name) { return M().dos.GetEnv(name); }
void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  M().dos.GetTime(hour, minute, second, hundredths);
}
void GetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& weekday) {
  M().dos.GetDate(year, month, day, weekday);
}
}  // namespace dos

}  // namespace pc
