#include "host/replay.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/keynames.h"
#include "host/text_fields.h"

namespace host {

namespace {

constexpr uint8_t kOptionsSignature[4] = {0x15, 0xCD, 0x5B, 0x07};
constexpr size_t kOptionsBlock = 20;
constexpr size_t kTableSize = 147;

std::string FormatTime(pc::Time t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld.%09lld", static_cast<long long>(t / pc::kSecond),
                static_cast<long long>(t % pc::kSecond));
  return buf;
}

std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(std::string_view s, std::vector<uint8_t>& out, size_t max_bytes) {
  if (s == "-") {
    out.clear();
    return true;
  }
  if (s.size() % 2 != 0 || s.size() / 2 > max_bytes) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

bool ParseU64(std::string_view s, uint64_t& v, int base = 10) {
  if (s.empty() || s.size() > 20) return false;
  v = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0 || d >= base) return false;
    const uint64_t next = v * uint64_t(base) + uint64_t(d);
    if (next / uint64_t(base) != v) return false;  // overflow
    v = next;
  }
  return true;
}

// A file name the program's directory may hold: a plain name, no path.
bool PlainName(std::string_view s) {
  if (s.empty() || s.size() > 12 || s == "." || s == "..") return false;
  for (char c : s) {
    if (c == '/' || c == '\\' || c == '\0' || std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The data file's base: everything before an options block at its end.
size_t DataBase(const std::vector<uint8_t>& dat) {
  if (dat.size() >= kOptionsBlock) {
    const uint8_t* p = dat.data() + dat.size() - kOptionsBlock;
    if (p[0] == kOptionsSignature[0] && p[1] == kOptionsSignature[1] && p[2] == kOptionsSignature[2] &&
        p[3] == kOptionsSignature[3]) {
      return dat.size() - kOptionsBlock;
    }
  }
  return dat.size();
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  out.close();
  return bool(out);
}

std::string FileLine(const char* what, const ReplayFile& f) {
  return std::string(what) + " " + f.name + " " + (f.bytes ? (f.bytes->empty() ? "-" : Hex(*f.bytes)) : "none") + "\n";
}

}  // namespace

uint64_t Fnv1a64(const uint8_t* data, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string FormatReplay(const Replay& r) {
  std::ostringstream o;
  o << "pilemax-replay " << r.version << "\n";
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", r.clock_seconds / 3600, r.clock_seconds / 60 % 60,
                r.clock_seconds % 60);
  o << "clock " << clock << "\n";
  for (const auto& [k, v] : r.env) o << "env " << k << "=" << v << "\n";
  o << "audio " << r.audio_rate << "\n";
  o << FileLine("file", r.sound_config) << FileLine("file", r.high_scores);
  char h[20];
  std::snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(r.data_file.base_hash));
  o << "data " << r.data_file.base_size << " " << h << " "
    << (r.data_file.tail.empty() ? "-" : Hex(r.data_file.tail)) << "\n";
  if (r.text_end) o << "text-end " << FormatTime(*r.text_end) << "\n";
  for (const ReplayEvent& e : r.events) {
    o << FormatTime(e.at);
    switch (e.kind) {
      case ReplayEvent::Kind::kDown: o << " down " << KeyName(e.key); break;
      case ReplayEvent::Kind::kUp: o << " up " << KeyName(e.key); break;
      case ReplayEvent::Kind::kBios: {
        char w[8];
        std::snprintf(w, sizeof w, "%04x", e.word);
        o << " bios " << w;
        break;
      }
    }
    o << "\n";
  }
  if (r.quit_at) o << FormatTime(*r.quit_at) << " quit\n";
  if (!r.claims.scores.empty()) {
    o << "score";
    for (int s : r.claims.scores) o << " " << s;
    o << "\n";
  }
  if (r.claims.frame) {
    std::snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(*r.claims.frame));
    o << "frame " << h << "\n";
  }
  if (r.claims.table) o << "table " << Hex(*r.claims.table) << "\n";
  return o.str();
}

bool ParseReplay(std::string_view text, const std::string& name, Replay& r, std::string& error) {
  r = Replay{};
  r.sound_config.name.clear();
  r.high_scores.name.clear();
  int line_no = 0;
  bool have_version = false;
  pc::Time previous = 0;
  auto fail = [&](const std::string& what) {
    error = name + ":" + std::to_string(line_no) + ": " + what;
    return false;
  };
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++line_no;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::string_view rest = Trim(line);
    if (rest.empty()) continue;
    const std::string_view word = NextWord(rest);
    if (!have_version) {
      uint64_t v = 0;
      if (word != "pilemax-replay" || !ParseU64(rest, v)) return fail("not a replay (it starts with 'pilemax-replay 1')");
      if (v != uint64_t(kReplayVersion)) return fail("replay version " + std::string(rest) + " is not known (this build reads 1)");
      have_version = true;
      continue;
    }
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
      pc::Time t = 0;
      if (!ParseSeconds(word, t)) return fail("'" + std::string(word) + "' is not a time in seconds");
      if (t < previous) return fail("time goes backwards");
      if (r.quit_at) return fail("nothing may follow the quit line's time");
      previous = t;
      const std::string action = Lower(NextWord(rest));
      ReplayEvent e;
      e.at = t;
      if (action == "down" || action == "up") {
        const std::optional<int> key = KeyByName(rest);
        if (!key || *key <= 0) return fail("'" + std::string(rest) + "' is not a key name");
        e.kind = action == "down" ? ReplayEvent::Kind::kDown : ReplayEvent::Kind::kUp;
        e.key = *key;
      } else if (action == "bios") {
        uint64_t w = 0;
        if (rest.size() != 4 || !ParseU64(rest, w, 16)) return fail("a BIOS keystroke is four hex digits");
        e.kind = ReplayEvent::Kind::kBios;
        e.word = uint16_t(w);
      } else if (action == "quit" && rest.empty()) {
        r.quit_at = t;
        continue;
      } else {
        return fail("unknown action '" + action + "' (down, up, bios, quit)");
      }
      r.events.push_back(e);
      continue;
    }
    if (word == "clock") {
      unsigned h = 0, m = 0, s = 0;
      char tail = 0;
      const std::string v(rest);
      if (std::sscanf(v.c_str(), "%2u:%2u:%2u%c", &h, &m, &s, &tail) != 3 || h > 23 || m > 59 || s > 59) {
        return fail("the clock is HH:MM:SS");
      }
      r.clock_seconds = h * 3600 + m * 60 + s;
    } else if (word == "env") {
      const size_t eq = rest.find('=');
      if (eq == 0 || eq == std::string_view::npos) return fail("env NAME=VALUE");
      r.env[std::string(rest.substr(0, eq))] = std::string(rest.substr(eq + 1));
    } else if (word == "text-end") {
      pc::Time t = 0;
      if (!ParseSeconds(rest, t)) return fail("text-end SECONDS");
      r.text_end = t;
    } else if (word == "audio") {
      uint64_t v = 0;
      if (!ParseU64(rest, v) || v > 192000) return fail("audio is a sample rate, 0 for none");
      r.audio_rate = int(v);
    } else if (word == "file") {
      const std::string_view fname = NextWord(rest);
      ReplayFile* f = nullptr;
      if (Lower(fname) == "pilemax.cfg") f = &r.sound_config;
      if (Lower(fname) == "pilemax.hsc") f = &r.high_scores;
      if (f == nullptr || !PlainName(fname)) return fail("file is pilemax.cfg or pilemax.hsc");
      f->name = std::string(fname);
      if (rest == "none") {
        f->bytes.reset();
      } else {
        std::vector<uint8_t> b;
        if (!ParseHex(rest, b, 1 << 16)) return fail("a file's bytes are hex digits, '-' when empty, 'none' when absent");
        f->bytes = std::move(b);
      }
    } else if (word == "data") {
      uint64_t size = 0, hash = 0;
      const std::string_view s = NextWord(rest), h = NextWord(rest);
      if (!ParseU64(s, size) || h.size() != 16 || !ParseU64(h, hash, 16) ||
          !ParseHex(rest, r.data_file.tail, kOptionsBlock)) {
        return fail("data SIZE HASH BLOCK");
      }
      r.data_file.base_size = size;
      r.data_file.base_hash = hash;
    } else if (word == "score") {
      r.claims.scores.clear();
      while (!rest.empty()) {
        uint64_t v = 0;
        if (!ParseU64(NextWord(rest), v) || v > 65535) return fail("a score is 0..65535");
        r.claims.scores.push_back(int(v));
      }
      if (r.claims.scores.empty() || r.claims.scores.size() > 2) return fail("one or two scores");
    } else if (word == "frame") {
      uint64_t v = 0;
      if (rest.size() != 16 || !ParseU64(rest, v, 16)) return fail("frame is a 16-digit hex hash");
      r.claims.frame = v;
    } else if (word == "table") {
      std::vector<uint8_t> b;
      if (!ParseHex(rest, b, kTableSize) || b.size() != kTableSize) return fail("table is the 147 bytes of the file in hex");
      r.claims.table = std::move(b);
    } else {
      return fail("unknown line '" + std::string(word) + "'");
    }
  }
  if (!have_version) return fail("empty: not a replay");
  if (r.sound_config.name.empty()) r.sound_config.name = "pilemax.cfg";
  if (r.high_scores.name.empty()) r.high_scores.name = "pilemax.hsc";
  return true;
}

std::optional<std::vector<uint8_t>> ReadProgramFile(const std::string& dir, const std::string& name,
                                                    std::string* found) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::string match;
  while (dirent* e = readdir(d)) {
    if (Lower(e->d_name) == Lower(name)) {
      match = e->d_name;
      break;
    }
  }
  closedir(d);
  if (match.empty()) return std::nullopt;
  const std::string path = dir + "/" + match;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  if (found != nullptr) *found = match;
  return bytes;
}

bool CapturePowerOn(const std::string& dir, Replay& r, std::string& error) {
  std::string found;
  const auto dat = ReadProgramFile(dir, "PILEMAX.DAT");
  if (!dat) {
    error = "no PILEMAX.DAT in " + dir;
    return false;
  }
  const size_t base = DataBase(*dat);
  r.data_file.base_size = base;
  r.data_file.base_hash = Fnv1a64(dat->data(), base);
  r.data_file.tail.assign(dat->begin() + std::ptrdiff_t(base), dat->end());
  auto capture = [&](ReplayFile& f, const char* name) {
    found.clear();
    f.bytes = ReadProgramFile(dir, name, &found);
    f.name = f.bytes ? found : name;
  };
  capture(r.sound_config, "pilemax.cfg");
  capture(r.high_scores, "pilemax.hsc");
  return true;
}

bool PreparePowerOn(const Replay& r, const std::string& dat_dir, const std::string& target, std::string& error) {
  auto dat = ReadProgramFile(dat_dir, "PILEMAX.DAT");
  if (!dat) {
    error = "no PILEMAX.DAT in " + dat_dir;
    return false;
  }
  const size_t base = DataBase(*dat);
  if (base != r.data_file.base_size || Fnv1a64(dat->data(), base) != r.data_file.base_hash) {
    error = "the replay was recorded with another PILEMAX.DAT";
    return false;
  }
  dat->resize(base);
  dat->insert(dat->end(), r.data_file.tail.begin(), r.data_file.tail.end());
  if (!WriteBytes(target + "/PILEMAX.DAT", *dat)) {
    error = "cannot write " + target + "/PILEMAX.DAT";
    return false;
  }
  for (const ReplayFile* f : {&r.sound_config, &r.high_scores}) {
    if (!f->bytes) continue;
    if (!PlainName(f->name) || !WriteBytes(target + "/" + f->name, *f->bytes)) {
      error = "cannot write " + f->name;
      return false;
    }
  }
  return true;
}

bool ReplayDir::Create() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pilemax-replay-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return false;
  path_ = tmpl;
  return true;
}

ReplayDir::~ReplayDir() {
  if (path_.empty()) return;
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") unlink((path_ + "/" + n).c_str());
    }
    closedir(d);
  }
  rmdir(path_.c_str());
}

bool ScoreReader::LoadGlyphs(const std::vector<uint8_t>& dat) {
  const size_t need = kGlyphOffset + size_t(kGlyphs) * kGlyphW * kGlyphH;
  if (dat.size() < need) return loaded_ = false;
  for (int g = 0; g < kGlyphs; ++g) {
    for (int i = 0; i < kGlyphW * kGlyphH; ++i) glyphs_[g][i] = dat[kGlyphOffset + size_t(g) * kGlyphW * kGlyphH + i];
  }
  return loaded_ = true;
}

ScoreReader::Field ScoreReader::ReadScore(const uint8_t* rgb, int width, int height, const uint8_t* dac,
                                          int player) const {
  Field f;
  if (!loaded_ || width != 320 || height != 200 || (player != 1 && player != 2)) return f;
  const int preview_x = player == 1 ? 118 : 164;
  auto scaled = [](uint8_t v) { return uint8_t((v & 63) << 2 | (v & 63) >> 4); };
  int value = 0;
  bool any_digit = false;
  for (int k = 0; k < 5; ++k) {
    const int x0 = preview_x + 2 + 7 * k, y0 = 47;
    int match = -1;
    for (int g = 0; g < kGlyphs; ++g) {
      bool ok = true;
      for (int y = 0; y < kGlyphH && ok; ++y) {
        for (int x = 0; x < kGlyphW && ok; ++x) {
          const uint8_t idx = glyphs_[g][y * kGlyphW + x];
          const uint8_t* px = rgb + (size_t(y0 + y) * 320 + size_t(x0 + x)) * 3;
          ok = px[0] == scaled(dac[idx * 3]) && px[1] == scaled(dac[idx * 3 + 1]) && px[2] == scaled(dac[idx * 3 + 2]);
        }
      }
      if (ok) {
        if (match >= 0) return f;  // two glyphs look alike in this palette: unreadable
        match = g;
      }
    }
    if (match < 0) return f;
    if (match == 10) {
      if (any_digit) return f;  // a blank after a digit: not a number field
    } else {
      any_digit = true;
      value = value * 10 + match;
    }
  }
  f.readable = true;
  f.blank = !any_digit;
  f.value = value;
  return f;
}

void GameTracker::Frame(const uint8_t* rgb, int width, int height, const uint8_t* dac) {
  const ScoreReader::Field p1 = reader_->ReadScore(rgb, width, height, dac, 1);
  if (!p1.readable || p1.blank) {
    on_game_screen_ = false;
    return;
  }
  const ScoreReader::Field p2 = reader_->ReadScore(rgb, width, height, dac, 2);
  if (!p2.readable) {
    on_game_screen_ = false;
    return;
  }
  // A new game shows 0 in its first picture; a game coming back from the
  // pause or the level bonus shows the score it had.
  if (!on_game_screen_ && p1.value == 0 && (p2.blank || p2.value == 0)) ++games_;
  on_game_screen_ = true;
  scores_.clear();
  scores_.push_back(p1.value);
  if (!p2.blank) scores_.push_back(p2.value);
}

int TableScore(const std::vector<uint8_t>& table, int i) {
  const size_t at = 17 + size_t(i) * 13 + 11;
  if (i < 0 || i > 9 || table.size() < at + 2) return -1;
  return table[at] | table[at + 1] << 8;
}

bool ReplayRecorder::Start(const std::string& program_dir, uint32_t clock_seconds,
                           const std::map<std::string, std::string>& env, int audio_rate,
                           const std::string& replay_dir, std::string& error) {
  base_ = Replay{};
  base_.clock_seconds = clock_seconds;
  base_.env = env;
  base_.audio_rate = audio_rate;
  if (!CapturePowerOn(program_dir, base_, error)) return active_ = false;
  if (const auto dat = ReadProgramFile(program_dir, "PILEMAX.DAT")) reader_.LoadGlyphs(*dat);
  table_.clear();
  if (base_.high_scores.bytes && base_.high_scores.bytes->size() >= kTableSize) {
    for (int i = 0; i < 10; ++i) table_.push_back(TableScore(*base_.high_scores.bytes, i));
  } else {
    for (int i = 0; i < 10; ++i) table_.push_back(5000 - 500 * i);  // the program's default table
  }
  dir_ = replay_dir;
  program_dir_ = program_dir;
  char stamp[32];
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  stamp_ = stamp;
  return active_ = true;
}

void ReplayRecorder::Input(const ReplayEvent& e) {
  if (!active_ || base_.quit_at) return;  // after the quit nothing more is the run's input
  const bool menu_key = e.kind == ReplayEvent::Kind::kDown &&
                        (e.key == 1 || e.key == 23 || (e.key >= 59 && e.key <= 63));
  if (menu_key && !pending_ && tracker_.games_started() > committed_ && !tracker_.on_game_screen()) {
    pending_ = CutNow(e.at);
  }
  base_.events.push_back(e);
}

void ReplayRecorder::TextInputEnded(pc::Time t) {
  if (active_ && !base_.quit_at && !base_.text_end) base_.text_end = t;
}

void ReplayRecorder::Quit(pc::Time t) {
  if (active_ && !base_.quit_at) base_.quit_at = t;
}

ReplayRecorder::Cut ReplayRecorder::CutNow(pc::Time at) const {
  Cut c;
  c.events = base_.events.size();
  c.at = at;
  c.scores = tracker_.scores();
  if (have_picture_) c.frame = Fnv1a64(picture_.data(), picture_.size());
  c.games = tracker_.games_started();
  return c;
}

void ReplayRecorder::Picture(const uint8_t* rgb, int width, int height, const uint8_t* dac) {
  if (!active_ || base_.quit_at) return;
  picture_.assign(rgb, rgb + size_t(width) * size_t(height) * 3);
  have_picture_ = true;
  tracker_.Frame(rgb, width, height, dac);
  if (pending_) {
    if (tracker_.games_started() > pending_->games) {
      Commit(*pending_);  // a new game began: the last one had ended at the cut
      pending_.reset();
    } else if (tracker_.on_game_screen()) {
      pending_.reset();  // the game went on (back from the pause or the level bonus)
    }
  }
}

void ReplayRecorder::TextPicture() {
  if (!active_ || base_.quit_at) return;
  have_picture_ = false;
  tracker_.NonGameFrame();
}

void ReplayRecorder::Commit(const Cut& c) {
  Replay r = base_;
  r.events.resize(c.events);
  if (r.text_end && *r.text_end > c.at) r.text_end.reset();
  r.quit_at = c.at;
  r.claims = ReplayClaims{};
  r.claims.scores = c.scores;
  r.claims.frame = c.frame;
  games_.push_back(std::move(r));
  bool entered = false;
  if (!c.scores.empty() && !table_.empty() && c.scores[0] > table_.back()) {
    entered = true;
    table_.push_back(c.scores[0]);
    std::stable_sort(table_.begin(), table_.end(), [](int a, int b) { return a > b; });
    table_.pop_back();
  }
  entered_.push_back(entered);
  committed_ = c.games;
}

std::vector<std::string> ReplayRecorder::Finish(pc::Time t) {
  std::vector<std::string> written;
  if (!active_) return written;
  active_ = false;
  const bool last_at_end = !pending_;
  if (pending_) {
    Commit(*pending_);
    pending_.reset();
  } else if (tracker_.games_started() > committed_) {
    Cut c = CutNow(base_.quit_at.value_or(t));
    Commit(c);
  }
  if (games_.empty()) return written;
  // The high-score file the run wrote at its end is what the last game's
  // replay writes too: nothing after its cut changes the table.
  if (const auto hsc = ReadProgramFile(program_dir_, base_.high_scores.name)) {
    if (hsc->size() == kTableSize) games_.back().claims.table = *hsc;
  }
  (void)last_at_end;
  mkdir(dir_.c_str(), 0755);
  for (size_t i = 0; i < games_.size(); ++i) {
    const Replay& g = games_[i];
    char number[24];
    std::snprintf(number, sizeof number, "%03zu", i + 1);
    const std::string stem = dir_ + "/" + stamp_ + "-" + number + (entered_[i] ? "-table-" : "-game-") +
                             std::to_string(g.claims.scores.empty() ? 0 : g.claims.scores[0]);
    // Two runs ended in the same second must not overwrite each other.
    std::string name = stem + ".pmr";
    struct stat st {};
    for (int n = 2; lstat(name.c_str(), &st) == 0; ++n) name = stem + "." + std::to_string(n) + ".pmr";
    if (WriteTextFile(name, FormatReplay(g))) written.push_back(name);
  }
  // Keep every table game and the ten newest others (by when they were
  // written; the ones just written are the newest).
  struct Other {
    int64_t mtime;
    std::string name;
  };
  std::vector<Other> others;
  if (DIR* d = opendir(dir_.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pmr") == 0 && n.find("-game-") != std::string::npos) {
        struct stat st {};
        if (lstat((dir_ + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        others.push_back({int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, n});
      }
    }
    closedir(d);
  }
  std::sort(others.begin(), others.end(),
            [](const Other& a, const Other& b) { return a.mtime != b.mtime ? a.mtime < b.mtime : a.name < b.name; });
  size_t excess = others.size() > size_t(kKeptOthers) ? others.size() - size_t(kKeptOthers) : 0;
  for (size_t i = 0; i < others.size() && excess > 0; ++i) {
    const std::string path = dir_ + "/" + others[i].name;
    if (std::find(written.begin(), written.end(), path) != written.end()) continue;
    std::remove(path.c_str());
    --excess;
  }
  return written;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace host
