#include "host/headless/options.h"

#include <cctype>
#include <set>

#include "host/headless/script.h"

namespace host {

const char kHeadlessUsage[] =
    "usage: pilemax-headless [--dir DIR] [--script FILE] [--until SECONDS]\n"
    "                        [--shot SECONDS=FILE.png]... [--wav FILE] [--env NAME=VALUE]...\n"
    "                        [--xms-kb N] [--no-vga] [--heap-kb N] [--clock HH:MM:SS]\n"
    "                        [--card \"A220 I5 D1\" | --no-card] [--no-opl] [--leds FILE]\n"
    "                        [--music-volume 0..100] [--effects-volume 0..100]\n"
    "       pilemax-headless --replay FILE [--verify] [--hsc FILE] [--dir DIR] [--shot SECONDS=FILE.png]...\n";

namespace {

// Conventional memory between the program's heap base and the video window.
constexpr uint32_t kMaxHeapKb = 512;
// XMS 2.0 counts memory in 16-bit kilobyte numbers.
constexpr uint32_t kMaxXmsKb = 65535;

bool ParseUnsigned(const std::string& s, uint32_t max, uint32_t& v) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > max) return false;
  v = uint32_t(n);
  return true;
}

bool ParseClock(const std::string& s, uint32_t& seconds) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  int part[3];
  for (int i = 0; i < 3; ++i) {
    const char a = s[size_t(i) * 3], b = s[size_t(i) * 3 + 1];
    if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b))) return false;
    part[i] = (a - '0') * 10 + (b - '0');
  }
  if (part[0] > 23 || part[1] > 59 || part[2] > 59) return false;
  seconds = uint32_t(part[0] * 3600 + part[1] * 60 + part[2]);
  return true;
}

}  // namespace

bool ParseCard(const std::string& value, uint16_t& base, uint8_t& irq, uint8_t& dma) {
  bool have_a = false, have_i = false, have_d = false;
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ') {
      ++i;
      continue;
    }
    const char letter = char(std::toupper(static_cast<unsigned char>(value[i])));
    size_t end = value.find(' ', i);
    if (end == std::string::npos) end = value.size();
    const std::string digits = value.substr(i + 1, end - i - 1);
    i = end;
    if (digits.empty() || digits.size() > 4) return false;
    uint32_t n = 0;
    for (char c : digits) {
      const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : letter == 'A' && std::isxdigit(static_cast<unsigned char>(c))
                        ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                        : -1;
      if (d < 0) return false;
      n = n * (letter == 'A' ? 16 : 10) + uint32_t(d);
    }
    if (letter == 'A' && !have_a && n >= 0x200 && n <= 0x370 && n % 0x10 == 0) {
      have_a = true;
      base = uint16_t(n);
    } else if (letter == 'I' && !have_i && n >= 2 && n <= 15) {
      have_i = true;
      irq = uint8_t(n);
    } else if (letter == 'D' && !have_d && n <= 3) {
      have_d = true;
      dma = uint8_t(n);
    } else {
      return false;
    }
  }
  return have_a && have_i && have_d;
}

bool ParseHeadlessArgs(const std::vector<std::string>& args, HeadlessOptions& opt, std::string& error) {
  opt = HeadlessOptions{};
  std::set<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    const bool repeatable = a == "--shot" || a == "--env";
    if (!repeatable && a.rfind("--", 0) == 0 && !seen.insert(a).second) {
      error = a + " is given twice";
      return false;
    }
    std::string v;
    if (a == "--dir") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = "--dir needs a directory";
        return false;
      }
      opt.dir = v;
    } else if (a == "--script") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = "--script needs a file";
        return false;
      }
      opt.script = v;
    } else if (a == "--until") {
      if (!value(v)) return false;
      pc::Time t = 0;
      if (!ParseSeconds(v, t)) {
        error = "--until " + v + ": not a time in seconds";
        return false;
      }
      opt.until = t;
    } else if (a == "--shot") {
      if (!value(v)) return false;
      const size_t eq = v.find('=');
      ShotRequest shot;
      if (eq == std::string::npos || !ParseSeconds(v.substr(0, eq), shot.at)) {
        error = "--shot " + v + ": expected SECONDS=FILE.png";
        return false;
      }
      shot.file = v.substr(eq + 1);
      std::string why;
      if (!CheckOutputPath(shot.file, ".png", why)) {
        error = "--shot " + v + ": " + why;
        return false;
      }
      opt.shots.push_back(std::move(shot));
    } else if (a == "--wav") {
      if (!value(v)) return false;
      std::string why;
      if (!CheckOutputPath(v, ".wav", why)) {
        error = "--wav " + v + ": " + why;
        return false;
      }
      opt.wav = v;
    } else if (a == "--env") {
      if (!value(v)) return false;
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "--env " + v + ": expected NAME=VALUE";
        return false;
      }
      // DOS keeps variable names in capitals (SET upper-cases them).
      std::string name = v.substr(0, eq);
      for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
      opt.env_given = true;
      // An empty value removes the variable, as SET NAME= does.
      if (eq + 1 == v.size()) {
        opt.env.erase(name);
      } else {
        opt.env[name] = v.substr(eq + 1);
      }
    } else if (a == "--xms-kb") {
      if (!value(v)) return false;
      if (!ParseUnsigned(v, kMaxXmsKb, opt.xms_kb)) {
        error = "--xms-kb " + v + ": expected kilobytes 0.." + std::to_string(kMaxXmsKb);
        return false;
      }
    } else if (a == "--heap-kb") {
      if (!value(v)) return false;
      if (!ParseUnsigned(v, kMaxHeapKb, opt.heap_kb)) {
        error = "--heap-kb " + v + ": expected kilobytes 0.." + std::to_string(kMaxHeapKb);
        return false;
      }
    } else if (a == "--no-vga") {
      opt.vga = false;
    } else if (a == "--clock") {
      if (!value(v)) return false;
      if (!ParseClock(v, opt.clock_seconds)) {
        error = "--clock " + v + ": expected HH:MM:SS (00:00:00..23:59:59)";
        return false;
      }
    } else if (a == "--card") {
      if (!value(v)) return false;
      if (!ParseCard(v, opt.sb_base, opt.sb_irq, opt.sb_dma)) {
        error = "--card " + v + ": expected \"A<port> I<irq> D<dma>\" (port 200..370 hex, IRQ 2..15, DMA 0..3)";
        return false;
      }
    } else if (a == "--no-card") {
      opt.sound_blaster = false;
    } else if (a == "--no-opl") {
      opt.opl2 = false;
    } else if (a == "--leds") {
      if (!value(v)) return false;
      std::string why;
      if (v.empty() || !CheckOutputPath(v, "", why)) {
        error = "--leds " + v + ": " + (v.empty() ? "needs a file" : why);
        return false;
      }
      opt.leds = v;
    } else if (a == "--music-volume" || a == "--effects-volume") {
      if (!value(v)) return false;
      uint32_t n = 0;
      if (!ParseUnsigned(v, 100, n)) {
        error = a + " " + v + ": expected 0..100";
        return false;
      }
      (a == "--music-volume" ? opt.music_volume : opt.effects_volume) = int(n);
    } else if (a == "--replay") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = "--replay needs a file";
        return false;
      }
      opt.replay = v;
    } else if (a == "--verify") {
      opt.verify = true;
    } else if (a == "--hsc") {
      if (!value(v)) return false;
      std::string why;
      if (v.empty() || !CheckOutputPath(v, "", why)) {
        error = "--hsc " + v + ": " + (v.empty() ? "needs a file" : why);
        return false;
      }
      opt.hsc = v;
    } else {
      error = "unknown argument '" + a + "'";
      return false;
    }
  }
  if (!opt.replay.empty()) {
    // A replay brings its own machine, input and end.
    for (const char* other : {"--script", "--until", "--env", "--xms-kb", "--no-vga", "--heap-kb", "--clock", "--card",
                              "--no-card", "--no-opl", "--wav", "--leds"}) {
      if (seen.count(other) != 0) {
        error = std::string(other) + " cannot be given with --replay";
        return false;
      }
    }
  } else if (opt.verify || !opt.hsc.empty()) {
    error = std::string(opt.verify ? "--verify" : "--hsc") + " needs --replay";
    return false;
  }
  if (seen.count("--card") != 0 && seen.count("--no-card") != 0) {
    error = "--card and --no-card exclude each other";
    return false;
  }
  return true;
}

}  // namespace host
