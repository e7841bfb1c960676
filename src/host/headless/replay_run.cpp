// pilemax-headless --replay: a replay run in a private copy of the files it
// had at power-on, with its scores, last picture and high-score file
// reported and, with --verify, checked against what the replay claims.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/headless/headless_host.h"
#include "host/replay.h"

namespace host {

namespace {

std::string HashText(uint64_t h) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace

int RunReplay(const HeadlessOptions& opt, std::function<void()> program, const HeadlessOutput& output) {
  std::string text;
  {
    std::ifstream in(opt.replay, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in) {
      output.err("pilemax-headless: cannot read replay '" + opt.replay + "'");
      return kExitBadInput;
    }
    text = ss.str();
  }
  Replay r;
  std::string error;
  if (!ParseReplay(text, opt.replay, r, error)) {
    output.err("pilemax-headless: " + error);
    return kExitBadInput;
  }
  ReplayDir dir;
  if (!dir.Create()) {
    output.err("pilemax-headless: cannot create a directory for the replay");
    return kExitOutputFailed;
  }
  if (!PreparePowerOn(r, opt.dir, dir.path(), error)) {
    output.err("pilemax-headless: " + error);
    return kExitBadInput;
  }

  HeadlessOptions run;
  run.dir = dir.path();
  run.shots = opt.shots;
  run.env_given = true;
  run.env = r.env;
  run.clock_seconds = r.clock_seconds;
  std::vector<ScriptEvent> events;
  for (const ReplayEvent& e : r.events) {
    ScriptEvent s;
    s.at = e.at;
    switch (e.kind) {
      case ReplayEvent::Kind::kDown: s.kind = ScriptEvent::Kind::kDown; s.key = e.key; break;
      case ReplayEvent::Kind::kUp: s.kind = ScriptEvent::Kind::kUp; s.key = e.key; break;
      case ReplayEvent::Kind::kBios: s.kind = ScriptEvent::Kind::kType; s.keys = {e.word}; break;
    }
    events.push_back(std::move(s));
  }
  if (r.quit_at) {
    ScriptEvent q;
    q.at = *r.quit_at;
    q.kind = ScriptEvent::Kind::kQuit;
    events.push_back(q);
  }

  ScoreReader reader;
  if (const auto dat = ReadProgramFile(dir.path(), "PILEMAX.DAT")) reader.LoadGlyphs(*dat);
  GameTracker tracker(&reader);
  std::vector<uint8_t> picture;
  int pw = 0, ph = 0;
  bool graphics = false;

  // The program's own output is not the replay's report.
  HeadlessOutput quiet{[](const uint8_t*, size_t) {}, output.err};
  HeadlessHost host(quiet);
  host.SetAudioRate(r.audio_rate);
  host.SetTextInputEnd(r.text_end.value_or(pc::kNever));
  host.ObserveFrames([&](pc::Machine& m) {
    graphics = m.RenderPicture(picture, pw, ph);
    if (graphics) {
      tracker.Frame(picture.data(), pw, ph, m.Display().Dac().data());
    } else {
      tracker.NonGameFrame();
    }
  });
  const int status = host.Run(run, events, nullptr, program);

  ReplayClaims reached;
  reached.scores = tracker.scores();
  if (graphics) reached.frame = Fnv1a64(picture.data(), picture.size());
  reached.table = ReadProgramFile(dir.path(), r.high_scores.name);

  auto say = [&](const std::string& s) {
    const std::string line = s + "\n";
    output.out(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  };
  std::string scores = "score";
  if (reached.scores.empty()) scores += " none (no game was played)";
  for (int s : reached.scores) scores += " " + std::to_string(s);
  say(scores);
  if (reached.frame) say("frame " + HashText(*reached.frame));
  if (reached.table && reached.table->size() == 147) {
    for (int i = 0; i < 10; ++i) say("table " + std::to_string(i + 1) + " " + std::to_string(TableScore(*reached.table, i)));
  } else {
    say("table none (the run wrote no high-score file)");
  }
  if (!opt.hsc.empty() && reached.table) {
    std::ofstream out(opt.hsc, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(reached.table->data()), std::streamsize(reached.table->size()));
    out.close();
    if (!out) {
      output.err("pilemax-headless: cannot write '" + opt.hsc + "'");
      return kExitOutputFailed;
    }
  }
  if (status != 0 && status != kExitPoweredOff) return status;
  if (!opt.verify) return status;

  bool ok = true;
  auto mismatch = [&](const std::string& what) {
    output.err("pilemax-headless: the replay does not reach its claim: " + what);
    ok = false;
  };
  if (r.claims.scores.empty()) mismatch("it claims no score");
  if (r.claims.scores != reached.scores) {
    std::string claimed, got;
    for (int s : r.claims.scores) claimed += " " + std::to_string(s);
    for (int s : reached.scores) got += " " + std::to_string(s);
    mismatch("score" + claimed + " claimed, reached" + (got.empty() ? " none" : got));
  }
  if (r.claims.frame && r.claims.frame != reached.frame) mismatch("the last picture differs");
  if (r.claims.table && r.claims.table != reached.table) mismatch("the high-score file differs");
  if (ok) output.err("pilemax-headless: verified");
  return ok ? 0 : kExitVerifyFailed;
}

}  // namespace host
