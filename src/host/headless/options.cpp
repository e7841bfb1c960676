#include "host/headless/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <tuple>
#include <utility>

#include "host/headless/script.h"

namespace host {

const char kHeadlessUsage[] =
    "usage: pilemax-headless [--dir DIR] [--script FILE] [--until SECONDS]\n"
    "                        [--shot SECONDS=FILE.png]... [--wav FILE] [--env NAME=VALUE]...\n"
    "                        [--xms-kb N] [--no-vga] [--heap-kb N] [--clock HH:MM:SS]\n"
    "                        [--card \"A220 I5 D1\" | --no-card] [--no-opl] [--leds FILE] [--help]\n"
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
  CLI::App app("pilemax-headless", "pilemax-headless");
  app.set_help_flag();  // --help is read below, so the usage stays the one above
  std::vector<std::string> dir, script, until, shots, wav, envs, xms, heap, clock, card, leds, music, effects, replay, hsc;
  const struct {
    const char* name;
    std::vector<std::string>* values;
    bool repeatable;
  } valued[] = {
      {"--dir", &dir, false},       {"--script", &script, false}, {"--until", &until, false},
      {"--shot", &shots, true},     {"--wav", &wav, false},       {"--env", &envs, true},
      {"--xms-kb", &xms, false},    {"--heap-kb", &heap, false},  {"--clock", &clock, false},
      {"--card", &card, false},     {"--leds", &leds, false},
      {"--music-volume", &music, false}, {"--effects-volume", &effects, false},
      {"--replay", &replay, false}, {"--hsc", &hsc, false},
  };
  std::vector<std::pair<CLI::Option*, bool>> options;
  for (const auto& v : valued) {
    CLI::Option* o = app.add_option(v.name, *v.values)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    o->allow_extra_args(false);
    options.emplace_back(o, v.repeatable);
  }
  CLI::Option* no_vga = app.add_flag("--no-vga");
  CLI::Option* no_card = app.add_flag("--no-card");
  CLI::Option* no_opl = app.add_flag("--no-opl");
  CLI::Option* help = app.add_flag("--help");
  CLI::Option* verify = app.add_flag("--verify");
  for (CLI::Option* f : {no_vga, no_card, no_opl, help, verify}) options.emplace_back(f, false);
  // CLI11 reads the arguments in reverse order from a vector.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ExtrasError&) {
    const std::vector<std::string> extras = app.remaining();
    error = "unknown argument '" + (extras.empty() ? std::string("?") : extras.front()) + "'";
    return false;
  } catch (const CLI::ParseError& e) {
    // A value is missing: CLI11 names the option before a colon.
    const std::string what = e.what();
    const size_t colon = what.find(':');
    const std::string name = colon != std::string::npos && what.rfind("--", 0) == 0 ? what.substr(0, colon) : "";
    error = name.empty() ? what : name + " needs a value";
    return false;
  }
  for (const auto& [o, repeatable] : options) {
    if (!repeatable && o->count() > 1) {
      error = o->get_name() + " is given twice";
      return false;
    }
  }
  opt.help = help->count() > 0;
  const auto given = [](const std::vector<std::string>& v) { return !v.empty(); };

  if (given(dir)) {
    if (dir[0].empty()) {
      error = "--dir needs a directory";
      return false;
    }
    opt.dir = dir[0];
  }
  if (given(script)) {
    if (script[0].empty()) {
      error = "--script needs a file";
      return false;
    }
    opt.script = script[0];
  }
  if (given(until)) {
    pc::Time t = 0;
    if (!ParseSeconds(until[0], t)) {
      error = "--until " + until[0] + ": not a time in seconds";
      return false;
    }
    opt.until = t;
  }
  for (const std::string& v : shots) {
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
  }
  if (given(wav)) {
    std::string why;
    if (!CheckOutputPath(wav[0], ".wav", why)) {
      error = "--wav " + wav[0] + ": " + why;
      return false;
    }
    opt.wav = wav[0];
  }
  for (const std::string& v : envs) {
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
  }
  if (given(xms) && !ParseUnsigned(xms[0], kMaxXmsKb, opt.xms_kb)) {
    error = "--xms-kb " + xms[0] + ": expected kilobytes 0.." + std::to_string(kMaxXmsKb);
    return false;
  }
  if (given(heap) && !ParseUnsigned(heap[0], kMaxHeapKb, opt.heap_kb)) {
    error = "--heap-kb " + heap[0] + ": expected kilobytes 0.." + std::to_string(kMaxHeapKb);
    return false;
  }
  if (no_vga->count() > 0) opt.vga = false;
  if (given(clock) && !ParseClock(clock[0], opt.clock_seconds)) {
    error = "--clock " + clock[0] + ": expected HH:MM:SS (00:00:00..23:59:59)";
    return false;
  }
  if (given(card) && !ParseCard(card[0], opt.sb_base, opt.sb_irq, opt.sb_dma)) {
    error = "--card " + card[0] + ": expected \"A<port> I<irq> D<dma>\" (port 200..370 hex, IRQ 2..15, DMA 0..3)";
    return false;
  }
  if (no_card->count() > 0) opt.sound_blaster = false;
  if (no_opl->count() > 0) opt.opl2 = false;
  if (given(leds)) {
    std::string why;
    if (leds[0].empty() || !CheckOutputPath(leds[0], "", why)) {
      error = "--leds " + leds[0] + ": " + (leds[0].empty() ? "needs a file" : why);
      return false;
    }
    opt.leds = leds[0];
  }
  if (given(card) && no_card->count() > 0) {
    error = "--card and --no-card exclude each other";
    return false;
  }
  for (auto [values, name, target] : {std::tuple{&music, "--music-volume", &opt.music_volume},
                                      std::tuple{&effects, "--effects-volume", &opt.effects_volume}}) {
    uint32_t n = 0;
    if (given(*values) && !ParseUnsigned((*values)[0], 100, n)) {
      error = std::string(name) + " " + (*values)[0] + ": expected 0..100";
      return false;
    }
    if (given(*values)) *target = int(n);
  }
  if (given(replay)) {
    if (replay[0].empty()) {
      error = "--replay needs a file";
      return false;
    }
    opt.replay = replay[0];
  }
  if (given(hsc)) {
    std::string why;
    if (hsc[0].empty() || !CheckOutputPath(hsc[0], "", why)) {
      error = "--hsc " + hsc[0] + ": " + (hsc[0].empty() ? "needs a file" : why);
      return false;
    }
    opt.hsc = hsc[0];
  }
  opt.verify = verify->count() > 0;
  if (!opt.replay.empty()) {
    // A replay brings its own machine, input and end.
    const std::pair<const char*, bool> others[] = {
        {"--script", given(script)}, {"--until", given(until)},      {"--env", given(envs)},
        {"--xms-kb", given(xms)},    {"--no-vga", no_vga->count() > 0}, {"--heap-kb", given(heap)},
        {"--clock", given(clock)},   {"--card", given(card)},        {"--no-card", no_card->count() > 0},
        {"--no-opl", no_opl->count() > 0}, {"--wav", given(wav)},    {"--leds", given(leds)}};
    for (const auto& [name, is_given] : others) {
      if (is_given) {
        error = std::string(name) + " cannot be given with --replay";
        return false;
      }
    }
  } else if (opt.verify || !opt.hsc.empty()) {
    error = std::string(opt.verify ? "--verify" : "--hsc") + " needs --replay";
    return false;
  }
  return true;
}

}  // namespace host
