// Replays: the text format and its damaged forms, the power-on files, the
// score read from the picture, the games a recorder cuts a run into, and
// pilemax-headless --replay / --verify on a run of the real program.
#include "host/replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "host/keynames.h"
#include "support/support.h"

namespace {

using host::ParseReplay;
using host::Replay;
using host::ReplayEvent;

Replay Sample() {
  Replay r;
  r.clock_seconds = 23 * 3600 + 59 * 60 + 58;
  r.env = {{"BLASTER", "A220 I5 D1 T3"}, {"PATH", "C:\\DOS"}};
  r.audio_rate = 44100;
  r.sound_config = {"PILEMAX.CFG", std::vector<uint8_t>{0, 1, 2, 0xfe, 0xff}};
  r.high_scores = {"pilemax.hsc", std::vector<uint8_t>{}};
  r.data_file.base_size = 94976;
  r.data_file.base_hash = 0x0123456789abcdefull;
  r.data_file.tail = {0x15, 0xCD, 0x5B, 0x07, 19, 92, 92, 33, 97, 97, 32, 94, 94, 34, 95, 95, 0, 1, 1, 1};
  r.events = {{1'000'000'001, ReplayEvent::Kind::kDown, 102, 0},
              {1'000'000'001, ReplayEvent::Kind::kUp, 102, 0},
              {2'500'000'000, ReplayEvent::Kind::kBios, 0, 0x1c0d},
              {3'000'000'000, ReplayEvent::Kind::kDown, 43, 0}};
  r.quit_at = 9'123'456'789;
  r.text_end = 2'000'000'000;
  r.claims.scores = {1234, 65535};
  r.claims.frame = 0xfedcba9876543210ull;
  r.claims.table = std::vector<uint8_t>(147, 0xa5);
  return r;
}

void ExpectSame(const Replay& a, const Replay& b) {
  EXPECT_EQ(a.clock_seconds, b.clock_seconds);
  EXPECT_EQ(a.env, b.env);
  EXPECT_EQ(a.audio_rate, b.audio_rate);
  EXPECT_EQ(a.sound_config.name, b.sound_config.name);
  EXPECT_EQ(a.sound_config.bytes, b.sound_config.bytes);
  EXPECT_EQ(a.high_scores.name, b.high_scores.name);
  EXPECT_EQ(a.high_scores.bytes, b.high_scores.bytes);
  EXPECT_EQ(a.data_file.base_size, b.data_file.base_size);
  EXPECT_EQ(a.data_file.base_hash, b.data_file.base_hash);
  EXPECT_EQ(a.data_file.tail, b.data_file.tail);
  ASSERT_EQ(a.events.size(), b.events.size());
  for (size_t i = 0; i < a.events.size(); ++i) {
    EXPECT_EQ(a.events[i].at, b.events[i].at) << i;
    EXPECT_EQ(a.events[i].kind, b.events[i].kind) << i;
    EXPECT_EQ(a.events[i].key, b.events[i].key) << i;
    EXPECT_EQ(a.events[i].word, b.events[i].word) << i;
  }
  EXPECT_EQ(a.quit_at, b.quit_at);
  EXPECT_EQ(a.text_end, b.text_end);
  EXPECT_EQ(a.claims.scores, b.claims.scores);
  EXPECT_EQ(a.claims.frame, b.claims.frame);
  EXPECT_EQ(a.claims.table, b.claims.table);
}

TEST(ReplayFormat, WhatIsWrittenReadsBackTheSameToTheNanosecond) {
  const Replay r = Sample();
  const std::string text = host::FormatReplay(r);
  Replay back;
  std::string error;
  ASSERT_TRUE(ParseReplay(text, "r", back, error)) << error << "\n" << text;
  ExpectSame(r, back);
  // An absent file and an empty one are told apart.
  EXPECT_NE(text.find("file pilemax.hsc -\n"), std::string::npos) << text;
  Replay none = r;
  none.sound_config.bytes.reset();
  ASSERT_TRUE(ParseReplay(host::FormatReplay(none), "r", back, error)) << error;
  EXPECT_FALSE(back.sound_config.bytes.has_value());
}

TEST(ReplayFormat, DamagedOrForeignLinesAreRefusedWithTheirLineNumber) {
  const std::string head = "pilemax-replay 1\n";
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {"", "not a replay"},
      {"pilemax-replay 2\n", "version 2"},
      {"# a script\n1 down F1\n", "not a replay"},
      {head + "2 down F1\n1 up F1\n", "r:3: time goes backwards"},
      {head + "1 down NOSUCHKEY\n", "r:2: "},
      {head + "1 down NONE\n", "not a key name"},
      {head + "1 tap F1\n", "unknown action"},
      {head + "1 bios 1c0\n", "four hex digits"},
      {head + "1 bios zz0d\n", "four hex digits"},
      {head + "1 quit\n2 down F1\n", "nothing may follow"},
      {head + "1.0000000001 down F1\n", "not a time"},
      {head + "99999999999 down F1\n", "not a time"},
      {head + "file ../pilemax.hsc 00\n", "pilemax.cfg or pilemax.hsc"},
      {head + "file OTHER.TXT 00\n", "pilemax.cfg or pilemax.hsc"},
      {head + "file pilemax.cfg 0\n", "hex digits"},
      {head + "file pilemax.cfg 0g\n", "hex digits"},
      {head + "data 94976 0123 -\n", "data SIZE HASH BLOCK"},
      {head + "data 94976 0123456789abcdef " + std::string(42, '0') + "\n", "data SIZE HASH BLOCK"},
      {head + "score 65536\n", "0..65535"},
      {head + "score 1 2 3\n", "one or two"},
      {head + "table 00\n", "147 bytes"},
      {head + "frame 12\n", "16-digit"},
      {head + "clock 24:00:00\n", "HH:MM:SS"},
      {head + "env =x\n", "NAME=VALUE"},
      {head + "audio 999999\n", "sample rate"},
      {head + "speed 2\n", "unknown line"},
  };
  for (const auto& c : cases) {
    Replay r;
    std::string error;
    EXPECT_FALSE(ParseReplay(c.text, "r", r, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(ReplayFormat, EveryCutShortFileIsReadOrRefusedSafely) {
  // A file broken off anywhere (a full disk, a copy stopped) must never be
  // read past its end; what parses is a prefix of what was written.
  const std::string text = host::FormatReplay(Sample());
  for (size_t n = 0; n < text.size(); ++n) {
    Replay r;
    std::string error;
    if (ParseReplay(std::string_view(text).substr(0, n), "r", r, error)) {
      EXPECT_LE(r.events.size(), Sample().events.size());
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

// ---- the power-on files ----------------------------------------------------

class ReplayFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dat_.assign(1000, 0);
    for (size_t i = 0; i < dat_.size(); ++i) dat_[i] = uint8_t(i * 7);
    src_.Write("PILEMAX.DAT", dat_);
  }
  std::vector<uint8_t> dat_;
  testsupport::ScratchDir src_, out_;
};

TEST_F(ReplayFiles, ThePowerOnFilesComeBackAsTheyWereWithTheRecordedOptionsBlock) {
  std::vector<uint8_t> with_block = dat_;
  const std::vector<uint8_t> block = {0x15, 0xCD, 0x5B, 0x07, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 0, 0, 1};
  with_block.insert(with_block.end(), block.begin(), block.end());
  testsupport::ScratchDir rec;
  rec.Write("PILEMAX.DAT", with_block);
  rec.Write("Pilemax.Hsc", std::vector<uint8_t>(147, 3));
  Replay r;
  std::string error;
  ASSERT_TRUE(host::CapturePowerOn(rec.path().string(), r, error)) << error;
  EXPECT_EQ(r.data_file.base_size, dat_.size());
  EXPECT_EQ(r.data_file.tail, block);
  EXPECT_EQ(r.high_scores.name, "Pilemax.Hsc");  // found whatever its case
  EXPECT_FALSE(r.sound_config.bytes.has_value());

  // The data file of the build (no block) gets the recorded block; the
  // absent sound settings stay absent, so the program asks as it did.
  ASSERT_TRUE(host::PreparePowerOn(r, src_.path().string(), out_.path().string(), error)) << error;
  EXPECT_EQ(out_.Read("PILEMAX.DAT"), with_block);
  EXPECT_EQ(out_.Read("pilemax.hsc"), std::vector<uint8_t>(147, 3));
  EXPECT_FALSE(out_.Exists("pilemax.cfg"));
}

TEST_F(ReplayFiles, AnotherDataFileIsRefused) {
  Replay r;
  std::string error;
  ASSERT_TRUE(host::CapturePowerOn(src_.path().string(), r, error)) << error;
  std::vector<uint8_t> other = dat_;
  other[500] ^= 1;
  testsupport::ScratchDir changed;
  changed.Write("PILEMAX.DAT", other);
  EXPECT_FALSE(host::PreparePowerOn(r, changed.path().string(), out_.path().string(), error));
  EXPECT_NE(error.find("another PILEMAX.DAT"), std::string::npos) << error;
  EXPECT_FALSE(out_.Exists("PILEMAX.DAT"));
}

// ---- the score on the game screen -----------------------------------------

struct Screen {
  std::vector<uint8_t> idx = std::vector<uint8_t>(320 * 200, 0);
  std::vector<uint8_t> dac = std::vector<uint8_t>(768, 0);
  std::vector<uint8_t> Rgb() const {
    std::vector<uint8_t> rgb(idx.size() * 3);
    for (size_t i = 0; i < idx.size(); ++i)
      for (int c = 0; c < 3; ++c) {
        const uint8_t v = dac[idx[i] * 3 + c];
        rgb[i * 3 + c] = uint8_t(v << 2 | v >> 4);
      }
    return rgb;
  }
};

class ScoreReading : public ::testing::Test {
 protected:
  void SetUp() override {
    // Glyph g: a frame of colour 10 + g around colour 1, so each glyph is
    // told from the others only by its colours.
    dat_.assign(host::ScoreReader::kGlyphOffset + 605, 0);
    for (int g = 0; g < 11; ++g)
      for (int i = 0; i < 55; ++i) dat_[host::ScoreReader::kGlyphOffset + g * 55 + i] = uint8_t(i % 5 == 0 ? 10 + g : 1);
    ASSERT_TRUE(reader_.LoadGlyphs(dat_));
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) screen_.dac[i * 3 + c] = uint8_t((i * (c + 1)) % 64);
  }
  void Draw(int player, const std::string& five) {
    const int px = player == 1 ? 118 : 164;
    for (int k = 0; k < 5; ++k) {
      const int g = five[k] == ' ' ? 10 : five[k] - '0';
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 5; ++x)
          screen_.idx[(47 + y) * 320 + px + 2 + 7 * k + x] = dat_[host::ScoreReader::kGlyphOffset + g * 55 + y * 5 + x];
    }
  }
  host::ScoreReader::Field Read(int player) {
    const auto rgb = screen_.Rgb();
    return reader_.ReadScore(rgb.data(), 320, 200, screen_.dac.data(), player);
  }
  std::vector<uint8_t> dat_;
  host::ScoreReader reader_;
  Screen screen_;
};

TEST_F(ScoreReading, TheFieldsReadAsTheNumbersTheyShow) {
  const struct {
    std::string shown;
    bool readable, blank;
    int value;
  } cases[] = {
      {"    0", true, false, 0},     {"65535", true, false, 65535}, {"  120", true, false, 120},
      {"     ", true, true, 0},      {"1 2 3", false, false, 0},    // a blank between digits is no number
  };
  for (const auto& c : cases) {
    Draw(1, c.shown);
    const auto f = Read(1);
    EXPECT_EQ(f.readable, c.readable) << c.shown;
    if (!c.readable) continue;
    EXPECT_EQ(f.blank, c.blank) << c.shown;
    EXPECT_EQ(f.value, c.value) << c.shown;
  }
  Draw(2, "  777");
  EXPECT_EQ(Read(2).value, 777);
}

TEST_F(ScoreReading, APictureWithoutTheFieldOrInABlackPaletteIsNotRead) {
  EXPECT_FALSE(Read(1).readable);  // nothing drawn there
  Draw(1, "   42");
  std::fill(screen_.dac.begin(), screen_.dac.end(), 0);  // every glyph looks alike
  EXPECT_FALSE(Read(1).readable);
  const auto rgb = screen_.Rgb();
  EXPECT_FALSE(reader_.ReadScore(rgb.data(), 320, 240, screen_.dac.data(), 1).readable);
}

TEST_F(ScoreReading, TheTrackerCountsNewGamesNotAReturnFromThePause) {
  host::GameTracker t(&reader_);
  auto frame = [&](const std::string& p1, const std::string& p2) {
    Screen s = screen_;
    std::swap(screen_, s);
    if (!p1.empty()) Draw(1, p1);
    if (!p2.empty()) Draw(2, p2);
    const auto rgb = screen_.Rgb();
    t.Frame(rgb.data(), 320, 200, screen_.dac.data());
    std::swap(screen_, s);
  };
  frame("", "");  // the menu
  EXPECT_EQ(t.games_started(), 0);
  frame("    0", "     ");
  frame("   35", "     ");
  EXPECT_EQ(t.games_started(), 1);
  EXPECT_EQ(t.scores(), std::vector<int>{35});
  frame("", "");  // the screen saver
  frame("   35", "     ");
  EXPECT_EQ(t.games_started(), 1);
  t.NonGameFrame();  // text mode
  frame("    0", "    0");  // a two-player game
  frame("   12", "    9");
  EXPECT_EQ(t.games_started(), 2);
  EXPECT_EQ(t.scores(), (std::vector<int>{12, 9}));
}

TEST_F(ScoreReading, TheRecorderCutsAGameAtTheNextMenuKeyAndKeepsTheRightFiles) {
  testsupport::ScratchDir game_dir, replays;
  game_dir.Write("PILEMAX.DAT", dat_);
  const std::string folder = (replays.path() / "replays").string();
  for (int round = 0; round < 12; ++round) {
    host::ReplayRecorder rec;
    std::string error;
    ASSERT_TRUE(rec.Start(game_dir.path().string(), 12 * 3600, {}, 0, folder, error)) << error;
    auto frame = [&](const std::string& p1) {
      Screen s = screen_;
      if (!p1.empty()) {
        std::swap(screen_, s);
        Draw(1, p1);
        Draw(2, "     ");  // a one-player game: player 2's field is blank
        std::swap(screen_, s);
      }
      const auto rgb = s.Rgb();
      rec.Picture(rgb.data(), 320, 200, s.dac.data());
    };
    auto key = [&](pc::Time t, int code) { rec.Input({t, ReplayEvent::Kind::kDown, code, 0}); };
    key(1, 59);  // F1 at the menu: no game yet, no cut
    frame("    0");
    frame("  100");
    frame("");        // the pause
    key(10, 1);       // Esc ends the pause: a cut is pending
    frame("  100");   // ... but the game goes on
    frame("  " + std::to_string(100 + round));
    frame("");        // the menu again
    key(20, 60);      // F2: the cut, at 20
    frame("    0");   // the next game begins
    frame("    7");
    rec.Quit(25);  // the window closed; a key after it is not the run's
    key(26, 30);
    const std::vector<std::string> written = rec.Finish(30);
    ASSERT_EQ(rec.games().size(), 2u);
    EXPECT_EQ(rec.games()[0].quit_at, pc::Time{20});
    EXPECT_EQ(rec.games()[0].claims.scores, std::vector<int>{100 + round});
    EXPECT_EQ(rec.games()[0].events.size(), 2u);  // F1 and the Esc, not the F2
    EXPECT_EQ(rec.games()[1].quit_at, pc::Time{25});
    EXPECT_EQ(rec.games()[1].events.size(), 3u);
    EXPECT_EQ(rec.games()[1].claims.scores, std::vector<int>{7});
    ASSERT_EQ(written.size(), 2u);
    for (const std::string& w : written) {
      Replay back;
      std::string why;
      EXPECT_TRUE(ParseReplay(testsupport::ReadText(w), w, back, why)) << why;
    }
  }
  // The default table's last score is 500: no game entered it, so the ten
  // newest of the 24 games are kept.
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    EXPECT_NE(e.path().filename().string().find("-game-"), std::string::npos);
    ++kept;
  }
  EXPECT_EQ(kept, host::ReplayRecorder::kKeptOthers);
}

// ---- a replay of the real program ------------------------------------------

class ReplayRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dat = testsupport::BuiltDataFile();
    if (dat.empty()) GTEST_SKIP() << "no PILEMAX.DAT in the build";
    game_.Write("PILEMAX.DAT", testsupport::ReadBytes(dat));
    game_.WriteSilentSoundConfig();
    std::string error;
    ASSERT_TRUE(host::CapturePowerOn(game_.path().string(), replay_, error)) << error;
    replay_.env = {{"BLASTER", "A220 I5 D1 T3"}};
    // Skip the info sequence, start a game, drop a few pieces, quit.
    auto tap = [&](double s, const char* key) {
      const auto code = host::KeyByName(key);
      replay_.events.push_back({pc::Time(s * 1e9), ReplayEvent::Kind::kDown, *code, uint16_t{0}});
      replay_.events.push_back({pc::Time(s * 1e9) + 50000000, ReplayEvent::Kind::kUp, *code, uint16_t{0}});
    };
    tap(1, "ESC");
    tap(4, "F1");
    for (int i = 0; i < 6; ++i) tap(7 + i * 0.5, i % 2 ? "LEFT" : "DOWN");
    replay_.quit_at = pc::Time(15e9);
  }
  testsupport::Headless Play(const Replay& r, const std::string& extra = "") {
    testsupport::WriteText(files_.path() / "game.pmr", host::FormatReplay(r));
    return testsupport::RunHeadless(game_, "--replay " + (files_.path() / "game.pmr").string() + extra);
  }
  static std::string Line(const std::string& out, const std::string& word) {
    std::smatch m;
    const std::regex re("(^|\n)" + word + " ([^\n]*)");
    return std::regex_search(out, m, re) ? m[2].str() : "";
  }
  testsupport::ScratchDir game_, files_;
  Replay replay_;
};

TEST_F(ReplayRun, AReplayPrintsItsScoreAndTableAndVerifiesOnlyWhatItReaches) {
  const auto first = Play(replay_, " --hsc " + (files_.path() / "out.hsc").string());
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string score = Line(first.out, "score"), frame = Line(first.out, "frame");
  ASSERT_FALSE(score.empty()) << first.out;
  ASSERT_EQ(frame.size(), 16u) << first.out;
  EXPECT_GT(std::stoi(score), 0);
  EXPECT_NE(first.out.find("table 10 500"), std::string::npos) << first.out;  // the default table
  const auto hsc = testsupport::ReadBytes(files_.path() / "out.hsc");
  ASSERT_EQ(hsc.size(), 147u);
  EXPECT_FALSE(game_.Exists("pilemax.hsc"));  // the game's own folder is not touched

  // The same replay runs the same way again: the claims it reached verify.
  Replay claimed = replay_;
  claimed.claims.scores = {std::stoi(score)};
  claimed.claims.frame = std::stoull(frame, nullptr, 16);
  claimed.claims.table = hsc;
  const auto ok = Play(claimed, " --verify");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.err.find("verified"), std::string::npos);

  // Edited claims and edited input do not.
  Replay higher = claimed;
  higher.claims.scores = {std::stoi(score) + 100};
  const auto bad = Play(higher, " --verify");
  EXPECT_EQ(bad.status, 3) << bad.err;
  EXPECT_NE(bad.err.find("score " + std::to_string(std::stoi(score) + 100) + " claimed, reached " + score),
            std::string::npos)
      << bad.err;
  Replay fewer_keys = claimed;
  fewer_keys.events.resize(fewer_keys.events.size() - 4);
  fewer_keys.events.back().at += 1;  // a key a little later
  EXPECT_EQ(Play(fewer_keys, " --verify").status, 3);
  Replay no_claim = replay_;
  EXPECT_EQ(Play(no_claim, " --verify").status, 3);
}

TEST_F(ReplayRun, AReplayOfAnotherDataFileOrADamagedOneDoesNotRun) {
  Replay other = replay_;
  other.data_file.base_hash ^= 1;
  const auto h = Play(other);
  EXPECT_EQ(h.status, 2);
  EXPECT_NE(h.err.find("another PILEMAX.DAT"), std::string::npos) << h.err;
  testsupport::WriteText(files_.path() / "bad.pmr", "pilemax-replay 1\n5 down F1\n4 up F1\n");
  const auto bad = testsupport::RunHeadless(game_, "--replay " + (files_.path() / "bad.pmr").string());
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.pmr:3: time goes backwards"), std::string::npos) << bad.err;
  const auto mixed = testsupport::RunHeadless(game_, "--replay x.pmr --until 5");
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.err.find("--until cannot be given with --replay"), std::string::npos) << mixed.err;
}

// ---- the listener's volumes ------------------------------------------------

double Rms(const host::WavData& w) {
  double sum = 0;
  for (int16_t s : w.samples) sum += double(s) * s;
  return w.samples.empty() ? 0 : std::sqrt(sum / double(w.samples.size()));
}

TEST(Volumes, EachVolumeScalesItsOwnSourceByItsFactorAndLeavesTheOtherAlone) {
  const auto dat = testsupport::BuiltDataFile();
  if (dat.empty()) GTEST_SKIP() << "no PILEMAX.DAT in the build";
  // The menu song alone (FM on, the card's DAC off), and the game's effects
  // alone (a game that tops out, FM off).
  const struct {
    bool sb, fm;
    const char* args;
    const char* script;
    const char* volume;
    double factor;
  } cases[] = {
      {false, true, "--until 6", "1 tap ESC\n", "--music-volume 50", 0.5},
      {false, true, "--until 6", "1 tap ESC\n", "--music-volume 0", 0.0},
      {false, true, "--until 6", "1 tap ESC\n", "--effects-volume 10", 1.0},
      {true, false, "--until 66", "1 tap ESC\n4 tap F1\n", "--effects-volume 25", 0.25},
      {true, false, "--until 66", "1 tap ESC\n4 tap F1\n", "--music-volume 30", 1.0},
  };
  for (const auto& c : cases) {
    testsupport::ScratchDir dir;
    dir.Write("PILEMAX.DAT", testsupport::ReadBytes(dat));
    dir.WriteSoundConfig(c.sb, c.fm);
    const std::string base = std::string(c.args) + " --wav @/";
    const auto full = testsupport::RunHeadless(dir, base + "full.wav", c.script);
    const auto set = testsupport::RunHeadless(dir, base + "set.wav " + c.volume, c.script);
    ASSERT_EQ(full.status, 124) << full.err;
    ASSERT_EQ(set.status, 124) << set.err;
    host::WavData a, b;
    ASSERT_TRUE(testsupport::ReadWav(dir.path() / "full.wav", a));
    ASSERT_TRUE(testsupport::ReadWav(dir.path() / "set.wav", b));
    ASSERT_GT(Rms(a), 100) << c.volume;  // the source is heard
    EXPECT_NEAR(Rms(b) / Rms(a), c.factor, 0.005) << c.volume;
  }
}

}  // namespace
