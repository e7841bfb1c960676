// Replays: a whole run from power-on as a small text file, so that a game
// played in the window can be run again headless and end in the same frames
// and the same high-score file, byte for byte.
//
// A replay holds what the machine and the program's directory were at
// power-on (the clock, the environment, the audio rate, pilemax.cfg,
// pilemax.hsc and the options block at the end of PILEMAX.DAT), then every
// input event with its virtual time in the headless script format, the
// moment the run was told to quit, and what the run reached (the final
// scores, a hash of the last picture, the high-score file it wrote). The
// format is described in docs/hosts.md.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/types.h"

namespace host {

inline constexpr int kReplayVersion = 1;

// A file of the program's directory as it was at power-on: its host name and
// its bytes, or absent.
struct ReplayFile {
  std::string name;                      // the name to create it under
  std::optional<std::vector<uint8_t>> bytes;  // nullopt: there was no such file
};

// The data file: its contents up to the options block are checked by hash
// (they come from the build); the block itself is carried whole.
struct ReplayDataFile {
  uint64_t base_size = 0;
  uint64_t base_hash = 0;              // Fnv1a64 of the first base_size bytes
  std::vector<uint8_t> tail;           // the options block (20 bytes) or nothing
};

struct ReplayClaims {
  std::vector<int> scores;                    // player 1, then player 2 in a two-player game
  std::optional<uint64_t> frame;              // Fnv1a64 of the last picture's RGB bytes
  std::optional<std::vector<uint8_t>> table;  // the high-score file written at the end
};

// One input event: a key of the emulated keyboard goes down or up, or a BIOS
// keystroke (scan code << 8 | character) is typed for INT 16h.
struct ReplayEvent {
  enum class Kind { kDown, kUp, kBios };
  pc::Time at = 0;
  Kind kind = Kind::kDown;
  int key = 0;        // down, up: the KeyCode
  uint16_t word = 0;  // bios
};

struct Replay {
  int version = kReplayVersion;
  uint32_t clock_seconds = 12 * 3600;
  std::map<std::string, std::string> env;
  int audio_rate = 0;
  ReplayFile sound_config{"pilemax.cfg", std::nullopt};
  ReplayFile high_scores{"pilemax.hsc", std::nullopt};
  ReplayDataFile data_file;
  std::vector<ReplayEvent> events;     // in time order
  std::optional<pc::Time> quit_at;     // the run was asked to end here
  // Typed input (INT 16h from the terminal) ended here: reads then answer
  // Enter. Absent: it never ended (the window's keys go through the
  // emulated keyboard instead).
  std::optional<pc::Time> text_end;
  ReplayClaims claims;
};

uint64_t Fnv1a64(const uint8_t* data, size_t n, uint64_t h = 0xcbf29ce484222325ull);

// Writes a replay in its text form.
std::string FormatReplay(const Replay& r);
// Reads one; on failure `error` names the line ("NAME:LINE: what").
bool ParseReplay(std::string_view text, const std::string& name, Replay& r, std::string& error);

// The power-on part of a replay from a host directory (the program's files
// as they are now). `sound_config_name` and `high_scores_name` are looked
// up without regard to case, as DOS finds them.
bool CapturePowerOn(const std::string& dir, Replay& r, std::string& error);
// Fills an empty directory `target` with the program's files as the replay
// had them at power-on: PILEMAX.DAT from `dat_dir` (with the replay's options
// block), pilemax.cfg and pilemax.hsc. Fails when the data file differs from
// the one the replay was recorded with.
bool PreparePowerOn(const Replay& r, const std::string& dat_dir, const std::string& target, std::string& error);

// A private directory under $TMPDIR for a replay's files, removed with
// them when it goes.
class ReplayDir {
 public:
  ReplayDir() = default;
  ReplayDir(const ReplayDir&) = delete;
  ReplayDir& operator=(const ReplayDir&) = delete;
  ~ReplayDir();
  bool Create();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads the host file `name` of `dir`, matching the name without regard to
// case; nullopt when there is none. `found` gets the host's spelling.
std::optional<std::vector<uint8_t>> ReadProgramFile(const std::string& dir, const std::string& name,
                                                    std::string* found = nullptr);

// The scores on the game screen, read from the picture: the five-digit score
// fields drawn with the data file's digit glyphs (mode 13h, 320 x 200).
class ScoreReader {
 public:
  static constexpr uint32_t kGlyphOffset = 37168;  // the digit glyphs in PILEMAX.DAT
  static constexpr int kGlyphs = 11, kGlyphW = 5, kGlyphH = 11;

  // Takes the glyphs from the data file's bytes; false when it is too short.
  bool LoadGlyphs(const std::vector<uint8_t>& dat);
  bool Loaded() const { return loaded_; }

  // A field read: the number shown, or blank (all five cells blank glyphs).
  struct Field {
    bool readable = false;
    bool blank = false;
    int value = 0;
  };
  // Reads player p's (1 or 2) score field from an RGB picture with the DAC
  // palette it was scanned out with (256 x 3 six-bit values).
  Field ReadScore(const uint8_t* rgb, int width, int height, const uint8_t* dac, int player) const;

 private:
  std::array<std::array<uint8_t, kGlyphW * kGlyphH>, kGlyphs> glyphs_{};
  bool loaded_ = false;
};

// Follows the games of a run from its pictures: a game starts at the first
// game-screen picture whose score reads 0 after pictures without a game
// screen, and its scores are those last read. Both hosts feed it every
// picture; it knows nothing else of the program.
class GameTracker {
 public:
  explicit GameTracker(const ScoreReader* reader) : reader_(reader) {}

  // One picture scanned out (RGB, the DAC as 768 six-bit values).
  void Frame(const uint8_t* rgb, int width, int height, const uint8_t* dac);
  void NonGameFrame() { on_game_screen_ = false; }

  int games_started() const { return games_; }
  bool on_game_screen() const { return on_game_screen_; }
  // The scores last read in the current or last game: player 1, and player 2
  // when the game has two players.
  const std::vector<int>& scores() const { return scores_; }

 private:
  const ScoreReader* reader_;
  int games_ = 0;
  bool on_game_screen_ = false;
  std::vector<int> scores_;
};

// The score a table of 147 bytes holds in entry i (0..9); the file's
// header is 17 bytes, each entry 13 with the score in its last two.
int TableScore(const std::vector<uint8_t>& table, int i);

// Records a run for replays while a real-time host plays it: the power-on
// state, every input event as the host applies it to the machine, and the
// pictures, from which it follows the games. Each game becomes a replay
// from power-on to the next menu key after the game (the run is then told
// to quit, so the program's exit writes its high-score file), or to the end
// of the run. Games whose score enters the high-score table are kept in
// the replay folder, and the last ten others.
class ReplayRecorder {
 public:
  static constexpr int kKeptOthers = 10;

  // Captures the power-on state from `program_dir`; replays go to
  // `replay_dir` (created when missing). False (with `error`) when nothing
  // can be recorded; the run goes on without.
  bool Start(const std::string& program_dir, uint32_t clock_seconds, const std::map<std::string, std::string>& env,
             int audio_rate, const std::string& replay_dir, std::string& error);
  bool active() const { return active_; }
  bool on_game_screen() const { return tracker_.on_game_screen(); }

  void Input(const ReplayEvent& e);
  void Quit(pc::Time t);
  void TextInputEnded(pc::Time t);
  // A new picture (RGB, with the DAC it was scanned out with), or text mode.
  void Picture(const uint8_t* rgb, int width, int height, const uint8_t* dac);
  void TextPicture();
  // The run ended at `t`; writes the replays of its games. Returns the
  // paths written.
  std::vector<std::string> Finish(pc::Time t);

  // Exposed for tests: the replay a game would be, and the name it gets.
  const std::vector<Replay>& games() const { return games_; }

 private:
  struct Cut {
    size_t events = 0;
    pc::Time at = 0;
    std::vector<int> scores;
    std::optional<uint64_t> frame;
    int games = 0;
  };
  void Commit(const Cut& c);
  Cut CutNow(pc::Time at) const;

  bool active_ = false;
  std::string dir_;
  std::string program_dir_;
  Replay base_;
  ScoreReader reader_;
  GameTracker tracker_{&reader_};
  // The last graphics picture (RGB), hashed only when a cut needs it: a
  // copy costs far less than a hash at every changed frame.
  std::vector<uint8_t> picture_;
  bool have_picture_ = false;
  std::optional<Cut> pending_;
  int committed_ = 0;
  std::vector<int> table_;  // the ten scores of the table as the games leave it
  std::vector<Replay> games_;
  std::vector<bool> entered_;
  std::string stamp_;
};

// Writes `text` to `path` atomically enough for a user's folder (a new file
// then a rename); false on failure.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace host
