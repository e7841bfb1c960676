// The headless host: runs the emulated PC as fast as it can on its virtual
// clock, deterministically. Keys come from a script whose events are timers
// on the machine's scheduler; pictures are taken at retrace starts; the
// audio mix goes to a WAV file; standard output is passed on byte for byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/options.h"
#include "host/headless/script.h"
#include "host/wav_file.h"
#include "pc/host.h"
#include "pc/machine.h"

namespace host {

// Where the runner's two streams go: the program's standard output (bytes
// as the program wrote them) and the runner's own messages (one line each,
// without the newline).
struct HeadlessOutput {
  std::function<void(const uint8_t*, size_t)> out;
  std::function<void(std::string_view)> err;
};

// Exit statuses of the runner besides the program's own exit code.
constexpr int kExitPoweredOff = 124;  // --until (or nothing left to happen) ended the run
constexpr int kExitBadInput = 2;      // bad arguments or script: the program did not start
constexpr int kExitOutputFailed = 1;  // a picture or the WAV could not be written

class HeadlessHost : public pc::Host {
 public:
  static constexpr int kAudioRate = 44100;
  static constexpr pc::Time kTapLength = 50 * pc::kMillisecond;
  // Threads that render the FM chip's channels for a WAV (the mix takes
  // one more); four measured faster than three, five and more slower.
  static constexpr int kSoundThreads = 4;

  explicit HeadlessHost(HeadlessOutput output);

  // Runs `program` on a machine configured by `opt` with the script's
  // events; the WAV writer, when open, receives the audio. Returns the exit
  // status as the runner reports it.
  int Run(const HeadlessOptions& opt, const std::vector<ScriptEvent>& script, WavWriter* wav,
          std::function<void()> program);

  // Where the keyboard lights are recorded during Run (null: nowhere): a
  // line for the state at power-on, then one per change, each
  // "SECONDS num=N caps=C scroll=S" with the virtual time of the change.
  void RecordLeds(std::ostream* out) { leds_ = out; }

  // For replays: the audio rate the recording host asked for (its mix is made and
  // dropped); a function that sees every picture scanned out before then.
  void SetAudioRate(int rate) { audio_rate_ = rate; }
  // Typed input (INT 16h) ends at this time, as it did where the replay was
  // recorded (kNever: it never ended; the window gave its keys).
  void SetTextInputEnd(pc::Time t) { replay_text_end_ = std::optional<pc::Time>(t); }
  void ObserveFrames(std::function<void(pc::Machine&)> f) { observer_ = std::move(f); }
  bool quit_sent() const { return quit_; }

  // pc::Host
  pc::Time WaitUntil(pc::Machine& m, pc::Time due) override { return due; }
  bool ClockIsVirtual() const override { return true; }
  void Stdout(const uint8_t* data, size_t n) override;
  void FrameDone(pc::Machine& m) override;
  int AudioRate() const override { return wav_ != nullptr ? kAudioRate : audio_rate_; }
  void Audio(const int16_t* frames, size_t count) override;
  bool TextKey(pc::Machine& m, uint16_t& key) override;
  void Notice(const char* text) override;
  void LedsChanged(pc::Machine& m, uint8_t leds) override;
  bool QuitRequested() override { return quit_; }

 private:
  // One thing to do at a moment of virtual time; `seq` keeps the order of
  // things due at the same moment (the script's line order).
  struct Event {
    pc::Time at = 0;
    uint64_t seq = 0;
    enum class Kind { kDown, kUp, kType, kShot, kQuit } kind = Kind::kDown;
    int key = 0;
    std::vector<uint16_t> keys;
    int shot = -1;  // index into shots_
  };
  struct Shot {
    pc::Time at = 0;
    std::string file;
    bool done = false;
  };

  void OnTimer(pc::Machine& m, pc::Time now);
  void UpdateKeysExhausted(pc::Machine& m, pc::Time now);
  void TakeShot(pc::Machine& m, Shot& shot);
  static std::string Seconds(pc::Time t);
  void WriteLeds(pc::Time t, uint8_t leds);

  HeadlessOutput output_;
  std::vector<Event> events_;  // sorted by (at, seq)
  size_t next_event_ = 0;
  std::vector<Shot> shots_;
  size_t shots_open_ = 0;
  pc::Time last_type_at_ = -1;  // time of the last `type` line, -1 if none
  pc::Scheduler::Id timer_ = -1;
  WavWriter* wav_ = nullptr;
  std::ostream* leds_ = nullptr;
  bool output_failed_ = false;
  std::atomic<bool> wav_failed_ = false;  // set by Audio, on the mixer's thread
  bool quit_ = false;  // a `quit` line has come: the program is asked to end
  std::vector<uint8_t> rgb_;
  int audio_rate_ = 0;
  std::optional<std::optional<pc::Time>> replay_text_end_;
  std::function<void(pc::Machine&)> observer_;
};

// The whole runner: parses the arguments, reads the script, creates the
// WAV file and runs `program`. `default_dir` is mounted when --dir is not
// given; an empty one asks for the program directory rule of
// ResolveProgramDir (host/paths.h). Returns the process's exit status.
int HeadlessMain(const std::vector<std::string>& args, const std::string& default_dir, std::function<void()> program,
                 const HeadlessOutput& output);

// pilemax-headless --replay FILE [--verify] [--hsc FILE]: runs a replay in a
// private copy of its power-on files (PILEMAX.DAT taken from opt.dir), prints
// the final scores and the high-score table it writes, and with --verify
// checks them against the replay's claims (exit status kExitVerifyFailed
// when they differ).
constexpr int kExitVerifyFailed = 3;
int RunReplay(const HeadlessOptions& opt, std::function<void()> program, const HeadlessOutput& output);

}  // namespace host
