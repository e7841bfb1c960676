#include "host/headless/headless_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/image_file.h"
#include "host/paths.h"
#include "host/pilemax_machine.h"
#include "host/textmode.h"

namespace host {

HeadlessHost::HeadlessHost(HeadlessOutput output) : output_(std::move(output)) {}

std::string HeadlessHost::Seconds(pc::Time t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld.%09lld", static_cast<long long>(t / pc::kSecond),
                static_cast<long long>(t % pc::kSecond));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " s";
}

int HeadlessHost::Run(const HeadlessOptions& opt, const std::vector<ScriptEvent>& script, WavWriter* wav,
                      std::function<void()> program) {
  wav_ = wav;
  events_.clear();
  shots_.clear();
  next_event_ = 0;
  last_type_at_ = -1;
  output_failed_ = false;
  quit_ = false;

  uint64_t seq = 0;
  auto add_shot = [&](pc::Time at, const std::string& file) {
    shots_.push_back(Shot{at, file, false});
    Event e;
    e.at = at;
    e.seq = seq++;
    e.kind = Event::Kind::kShot;
    e.shot = int(shots_.size() - 1);
    events_.push_back(std::move(e));
  };
  for (const ShotRequest& s : opt.shots) add_shot(s.at, s.file);
  for (const ScriptEvent& s : script) {
    Event e;
    e.at = s.at;
    e.seq = seq++;
    switch (s.kind) {
      case ScriptEvent::Kind::kDown:
      case ScriptEvent::Kind::kTap:
        e.kind = Event::Kind::kDown;
        e.key = s.key;
        break;
      case ScriptEvent::Kind::kUp:
        e.kind = Event::Kind::kUp;
        e.key = s.key;
        break;
      case ScriptEvent::Kind::kType:
        e.kind = Event::Kind::kType;
        e.keys = s.keys;
        last_type_at_ = std::max(last_type_at_, s.at);
        break;
      case ScriptEvent::Kind::kShot:
        add_shot(s.at, s.file);
        continue;
      case ScriptEvent::Kind::kQuit:
        e.kind = Event::Kind::kQuit;
        break;
    }
    events_.push_back(e);
    if (s.kind == ScriptEvent::Kind::kTap) {
      Event up;
      up.at = s.at + kTapLength;
      up.seq = seq++;
      up.kind = Event::Kind::kUp;
      up.key = s.key;
      events_.push_back(std::move(up));
    }
  }
  std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
    return a.at != b.at ? a.at < b.at : a.seq < b.seq;
  });
  shots_open_ = shots_.size();

  pc::MachineConfig cfg = PilemaxMachineConfig(opt.dir);
  if (opt.env_given) cfg.env = opt.env;
  cfg.xms_kb = opt.xms_kb;
  cfg.heap_kb = opt.heap_kb;
  cfg.vga = opt.vga;
  cfg.clock_seconds = opt.clock_seconds;
  cfg.sound_blaster = opt.sound_blaster;
  cfg.sb_base = opt.sb_base;
  cfg.sb_irq = opt.sb_irq;
  cfg.sb_dma = opt.sb_dma;
  cfg.opl2 = opt.opl2;

  pc::Machine m(cfg, *this);
  m.SetVolumes(opt.music_volume, opt.effects_volume);
  // Only a file takes the mix: the sound is made on other cores, to the
  // same bytes.
  wav_failed_ = false;
  if (wav_ != nullptr) m.mixer.SetWorkers(kSoundThreads);
  timer_ = m.AddTimer("host-script", [this, &m](pc::Time now) { OnTimer(m, now); });
  // The first run of the timer, right after power-on, also tells the BIOS
  // whether any typed keys are still to come.
  m.SetTimer(timer_, 0);
  if (opt.until) m.PowerOffAt(*opt.until);

  WriteLeds(0, m.keyboard.Leds());

  const pc::RunResult r = m.Run(program);
  const pc::Time end = m.Now();
  m.mixer.Finish();  // every block mixed is in the file
  wav_ = nullptr;
  if (wav_failed_ && !output_failed_) {
    output_failed_ = true;
    output_.err("the WAV file could not be written (disk full?)");
  }

  int status = r.exit_code;
  switch (r.end) {
    case pc::RunResult::End::kExit:
      break;
    case pc::RunResult::End::kReset:
      output_.err("the machine was reset at " + Seconds(end) + "; the run ends there");
      status = 0;
      break;
    case pc::RunResult::End::kPowerOff:
      if (opt.until && end >= *opt.until) {
        output_.err("powered off at " + Seconds(end) + " (--until)");
      } else {
        output_.err("nothing is left to happen at " + Seconds(end) + "; powered off");
      }
      status = kExitPoweredOff;
      break;
  }
  for (const Shot& s : shots_) {
    if (!s.done) {
      output_.err("shot at " + Seconds(s.at) + " (" + s.file + "): not taken, the run ended at " + Seconds(end));
    }
  }
  if (output_failed_) status = kExitOutputFailed;
  return status;
}

void HeadlessHost::OnTimer(pc::Machine& m, pc::Time now) {
  while (next_event_ < events_.size() && events_[next_event_].at <= now) {
    const Event& e = events_[next_event_++];
    switch (e.kind) {
      case Event::Kind::kDown:
        m.KeyDown(e.key);
        break;
      case Event::Kind::kUp:
        m.KeyUp(e.key);
        break;
      case Event::Kind::kType:
        for (uint16_t k : e.keys) m.TypeKey(k);
        break;
      case Event::Kind::kShot:
        // The picture is taken at the next retrace start (FrameDone); a
        // retrace at this very moment has taken it already.
        break;
      case Event::Kind::kQuit:
        quit_ = true;
        break;
    }
  }
  UpdateKeysExhausted(m, now);
  if (next_event_ < events_.size()) m.SetTimer(timer_, events_[next_event_].at);
}

void HeadlessHost::UpdateKeysExhausted(pc::Machine& m, pc::Time now) {
  if (replay_text_end_) {  // a replay: typed input ends when it ended in the recording, if ever
    m.SetTextInputEnded(**replay_text_end_ <= now);
    return;
  }
  m.SetTextInputEnded(last_type_at_ <= now);
}

bool HeadlessHost::TextKey(pc::Machine& m, uint16_t&) {
  UpdateKeysExhausted(m, m.Now());
  return false;
}

void HeadlessHost::Stdout(const uint8_t* data, size_t n) { output_.out(data, n); }

void HeadlessHost::Notice(const char* text) { output_.err(text); }

void HeadlessHost::LedsChanged(pc::Machine& m, uint8_t leds) { WriteLeds(m.Now(), leds); }

void HeadlessHost::WriteLeds(pc::Time t, uint8_t leds) {
  if (leds_ == nullptr) return;
  std::string line = Seconds(t);
  line.resize(line.size() - 2);  // without the unit
  line += " num=" + std::to_string((leds >> 1) & 1) + " caps=" + std::to_string((leds >> 2) & 1) +
          " scroll=" + std::to_string(leds & 1) + "\n";
  *leds_ << line;
  if (!*leds_ && !output_failed_) {
    output_failed_ = true;
    output_.err("the lights file could not be written (disk full?)");
  }
}

// Called on the mixer's thread: the failure is reported when the run ends.
void HeadlessHost::Audio(const int16_t* frames, size_t count) {
  if (wav_ != nullptr && !wav_->Write(frames, count)) wav_failed_ = true;
}

void HeadlessHost::FrameDone(pc::Machine& m) {
  if (observer_ && !quit_) observer_(m);
  if (shots_open_ == 0) return;
  const pc::Time now = m.Now();
  for (Shot& s : shots_) {
    if (!s.done && s.at <= now) TakeShot(m, s);
  }
}

void HeadlessHost::TakeShot(pc::Machine& m, Shot& s) {
  s.done = true;
  --shots_open_;
  int w = 0, h = 0;
  if (!m.RenderPicture(rgb_, w, h)) {
    // Text mode: the 80 x 25 screen as the VGA draws it, blinking by the
    // frames scanned out since power-on.
    RenderText(ReadTextScreen(m.Display()), BlinkPhaseAt(m.Display().Retraces()), rgb_);
    w = kTextWidth;
    h = kTextHeight;
  }
  if (!WritePng(s.file, rgb_.data(), w, h)) {
    output_failed_ = true;
    output_.err("shot at " + Seconds(s.at) + ": cannot write " + s.file);
  }
}

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int HeadlessMain(const std::vector<std::string>& args, const std::string& default_dir, std::function<void()> program,
                 const HeadlessOutput& raw_output) {
  // Every line for the person at the terminal may hold names and text from
  // outside (paths, script lines): none of their bytes may act on it.
  HeadlessOutput output = raw_output;
  output.err = [&raw_output](std::string_view text) {
    std::string shown;
    for (size_t from = 0;;) {  // line breaks of our own messages stay
      const size_t nl = text.find('\n', from);
      shown += Printable(text.substr(from, nl == std::string_view::npos ? nl : nl - from));
      if (nl == std::string_view::npos) break;
      shown += '\n';
      from = nl + 1;
    }
    raw_output.err(shown);
  };
  HeadlessOptions opt;
  std::string error;
  if (!ParseHeadlessArgs(args, opt, error)) {
    output.err("pilemax-headless: " + error);
    std::string usage = kHeadlessUsage;
    if (!usage.empty() && usage.back() == '\n') usage.pop_back();
    output.err(usage);
    return kExitBadInput;
  }
  if (opt.help) {
    output.out(reinterpret_cast<const uint8_t*>(kHeadlessUsage), std::strlen(kHeadlessUsage));
    return 0;
  }
  if (opt.dir.empty() && default_dir.empty()) {
    // Installed or portable: the program directory rule finds (and fills) it.
    const ProgramDir where = ResolveProgramDir(std::nullopt);
    for (const std::string& note : where.notes) output.err("pilemax-headless: " + note);
    if (where.path.empty()) {
      output.err("pilemax-headless: " + where.error);
      return kExitOutputFailed;
    }
    opt.dir = where.path;
  }
  if (opt.dir.empty()) opt.dir = default_dir;
  if (!IsDirectory(opt.dir)) {
    output.err("pilemax-headless: directory '" + opt.dir + "' does not exist");
    return kExitBadInput;
  }
  char resolved[PATH_MAX];
  if (realpath(opt.dir.c_str(), resolved) != nullptr) opt.dir = resolved;
  if (!opt.replay.empty()) return RunReplay(opt, program, output);

  std::vector<ScriptEvent> script;
  if (!opt.script.empty()) {
    std::string text;
    if (!ReadScriptFile(opt.script, text, error)) {
      output.err("pilemax-headless: " + error);
      return kExitBadInput;
    }
    if (!ParseScript(text, opt.script, script, error)) {
      output.err("pilemax-headless: " + error);
      return kExitBadInput;
    }
  }

  std::ofstream leds;
  if (!opt.leds.empty()) {
    leds.open(opt.leds, std::ios::binary | std::ios::trunc);
    if (!leds) {
      output.err("pilemax-headless: cannot create '" + opt.leds + "'");
      return kExitBadInput;
    }
  }

  WavWriter wav;
  if (!opt.wav.empty() && !wav.Open(opt.wav, HeadlessHost::kAudioRate, 2)) {
    output.err("pilemax-headless: cannot create '" + opt.wav + "'");
    if (leds.is_open()) {  // the program does not start: leave nothing behind
      leds.close();
      std::remove(opt.leds.c_str());
    }
    return kExitBadInput;
  }

  HeadlessHost host(output);
  if (leds.is_open()) host.RecordLeds(&leds);
  int status = host.Run(opt, script, opt.wav.empty() ? nullptr : &wav, program);
  if (leds.is_open()) {
    leds.close();
    if (!leds) {
      output.err("pilemax-headless: the lights file '" + opt.leds + "' could not be written");
      status = kExitOutputFailed;
    }
  }
  if (wav.IsOpen() && !wav.Close()) {
    output.err("pilemax-headless: the WAV file '" + opt.wav + "' could not be written");
    status = kExitOutputFailed;
  }
  return status;
}

}  // namespace host
