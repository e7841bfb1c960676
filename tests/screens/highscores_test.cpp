// The high-score table: ranking, the name entry, scrambling and the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "input/keyboard.h"
#include "pc/pc.h"
#include "screens/font.h"
#include "screens/highscores.h"
#include "support/support.h"
#include "video/vga13.h"

namespace {

using screens::HighScoreTable;

std::vector<std::pair<std::string, int>> Table() {
  std::vector<std::pair<std::string, int>> t;
  for (int i = 1; i <= 10; ++i) t.emplace_back(std::string(HighScoreTable[i].NameText()), HighScoreTable[i].Score);
  return t;
}

TEST(HighScoreRank, TiesAndEdges) {
  screens::SetDefaultHighScores();  // 5000, 4500, ..., 500
  struct Case {
    uint16_t score;
    int rank;
  };
  for (const Case c : {Case{0, 0}, Case{500, 0}, Case{501, 10}, Case{1000, 10}, Case{1001, 9}, Case{5000, 2},
                       Case{5001, 1}, Case{65535, 1}}) {
    EXPECT_EQ(screens::HighScoreRank(c.score), c.rank) << c.score;
  }
}

// Plays the name entry for `score` with `keys` tapped 100 ms apart.
std::vector<std::pair<std::string, int>> Enter(uint16_t score, const std::vector<int>& keys) {
  screens::SetDefaultHighScores();
  testsupport::Run run;
  pc::Time t = 100 * pc::kMillisecond;
  for (int k : keys) {
    run.At(t, [k](pc::Machine& m) { m.keyboard.KeyDown(k); });
    run.At(t + 50 * pc::kMillisecond, [k](pc::Machine& m) { m.keyboard.KeyUp(k); });
    t += 100 * pc::kMillisecond;
  }
  uint32_t heap_after = 1;
  run.Go([&] {
    video::InitVideo();
    video::SetVideoMode(0x13);
    input::InstallKeyboard();
    screens::EnterHighScore(1, score);
    heap_after = pc::HeapInUse();
  });
  EXPECT_EQ(heap_after, 0u);  // the saved screen is freed
  return Table();
}

TEST(EnterHighScore, RanksAndMovesEntries) {
  const int kEnter = 28;
  auto t = Enter(5001, {30, kEnter});  // A
  EXPECT_EQ(t[0], (std::pair<std::string, int>{"A", 5001}));
  EXPECT_EQ(t[1].second, 5000);
  EXPECT_EQ(t[9].second, 1000);  // the old entry 10 (500) is lost

  t = Enter(501, {30, kEnter});
  EXPECT_EQ(t[8].second, 1000);
  EXPECT_EQ(t[9], (std::pair<std::string, int>{"A", 501}));

  t = Enter(4500, {30, kEnter});  // a tie goes below the old entry
  EXPECT_EQ(t[1].second, 4500);
  EXPECT_NE(t[1].first, "A");
  EXPECT_EQ(t[2], (std::pair<std::string, int>{"A", 4500}));

  screens::SetDefaultHighScores();
  const auto defaults = Table();
  EXPECT_EQ(Enter(500, {30, kEnter}), defaults);  // nothing beaten: no entry, no keys read
  EXPECT_EQ(Enter(0, {kEnter}), defaults);
}

TEST(EnterHighScore, NameEntryKeys) {
  const int kEnter = 28, kBack = 14, kSpace = 57;
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string name;
  };
  const std::vector<int> eleven = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30};  // QWERTYUIOPA
  std::vector<int> eleven_back = eleven;
  eleven_back.push_back(kBack);
  eleven_back.push_back(kEnter);
  std::vector<int> eleven_enter = eleven;
  eleven_enter.push_back(kEnter);
  const std::vector<Case> cases = {
      {"Enter at once", {kEnter}, "NONAME!"},
      {"eleven letters keep the first ten", eleven_enter, "QWERTYUIOP"},
      {"then Backspace removes the tenth", eleven_back, "QWERTYUIO"},
      {"a space first", {kSpace, 44, 50, kEnter}, " ZM"},
      {"one space is a name", {kSpace, kEnter}, " "},
      {"digits, Shift and punctuation type nothing", {2, 42, 12, 51, 38, kEnter}, "L"},
      {"Backspace on an empty name", {kBack, kBack, 30, kEnter}, "A"},
      {"everything erased is NONAME!", {30, kBack, kEnter}, "NONAME!"},
  };
  for (const Case& c : cases) {
    const auto t = Enter(9999, c.keys);
    EXPECT_EQ(t[0].first, c.name) << c.what;
    EXPECT_EQ(t[0].second, 9999) << c.what;
  }
}

TEST(EnterHighScore, RestoresScreenAndPaletteAfterwards) {
  screens::SetDefaultHighScores();
  // A font whose glyphs are 2 x 2 blocks of colour 4, so the questions show.
  std::vector<uint8_t> glyphs(49 * 6);
  for (int g = 0; g < 49; ++g) {
    glyphs[g * 6] = 2;
    glyphs[g * 6 + 1] = 2;
    std::fill(&glyphs[g * 6 + 2], &glyphs[g * 6 + 6], 4);
  }
  screens::GameFont.GlyphCount = 49;
  screens::GameFont.GlyphStride = 6;
  screens::GameFont.DataSize = uint16_t(glyphs.size());
  screens::GameFont.GlyphData = glyphs.data();
  testsupport::Run run;
  run.At(100 * pc::kMillisecond, [](pc::Machine& m) { m.keyboard.KeyDown(28); });
  std::vector<uint8_t> before(64000), after(64000), during(64000);
  uint8_t dac_before[768], dac_after[768];
  std::array<uint8_t, 768> dac_during{};
  run.At(50 * pc::kMillisecond, [&](pc::Machine& m) {
    std::copy(m.vga.Vram(), m.vga.Vram() + 64000, during.begin());
    dac_during = m.vga.Dac();
  });
  run.Go([&] {
    video::InitVideo();
    video::SetVideoMode(0x13);
    input::InstallKeyboard();
    for (uint32_t i = 0; i < 64000; ++i) pc::PokeB(0xA000, uint16_t(i), uint8_t(i % 251));
    pc::MemRead(before.data(), pc::Far{0xA000, 0}, 64000);
    pc::outp(0x3C7, 0);
    for (uint8_t& v : dac_before) v = pc::inp(0x3C9);
    screens::EnterHighScore(2, 6000);
    pc::MemRead(after.data(), pc::Far{0xA000, 0}, 64000);
    pc::outp(0x3C7, 0);
    for (uint8_t& v : dac_after) v = pc::inp(0x3C9);
  });
  screens::GameFont = {};
  EXPECT_NE(during, before);  // the questions were drawn
  // Dimmed to a quarter while the name is asked for; entry 0 as it was and
  // the two text colours bright.
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 3; ++k) {
      int want = i == 0 ? dac_before[k] : dac_before[i * 3 + k] >> 2;
      if (i == 4) want = k == 2 ? 45 : 27;
      if (i == 2) want = k == 2 ? 63 : 45;
      EXPECT_EQ(dac_during[i * 3 + k], want) << i << "/" << k;
    }
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(std::vector<uint8_t>(dac_after, dac_after + 768), std::vector<uint8_t>(dac_before, dac_before + 768));
}

TEST(HighScoreNames, ScramblingUsesTheEightKeyBytesInTurn) {
  screens::HighScoreEntry e;
  e.NameLength = 9;
  std::memcpy(e.Name, "ABCDEFGHIJ", 10);
  screens::ScrambleNames(&e, 1);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(uint8_t(e.Name[k]), uint8_t(("ABCDEFGHI"[k]) ^ screens::HighScoreKey[k % 8])) << k;
  EXPECT_EQ(e.Name[9], 'J');  // beyond the name length: untouched
  screens::ScrambleNames(&e, 1);
  EXPECT_EQ(std::string(e.Name, 10), "ABCDEFGHIJ");
}

// A run in `dir` (as the program's directory) that calls `body`, and reports
// the run-time error code the program ended with (0 for none).
uint16_t InDir(const testsupport::ScratchDir& dir, const std::function<void()>& body) {
  static uint16_t code;
  code = 0;
  testsupport::Run run(dir.Config());
  run.Go([&] {
    pc::ExitProc() = [] {
      code = pc::ErrorAddr().IsNull() ? 0 : pc::ExitCode();
      pc::ErrorAddr() = pc::Far{};
      pc::ExitCode() = 0;
    };
    pc::dos::ChDir("C:\\PILEMAX");
    body();
  });
  return code;
}

TEST(HighScoreFile, SaveWritesThe147ByteFormatAndLoadReadsItBack) {
  testsupport::ScratchDir dir;
  screens::SetDefaultHighScores();
  HighScoreTable[3].NameLength = 10;
  std::memcpy(HighScoreTable[3].Name, "KEYSTONEXY", 10);
  HighScoreTable[3].Score = 0xBEEF;
  screens::HighScoresLoaded = 1;
  const auto saved = Table();
  uint16_t result = 1;
  EXPECT_EQ(InDir(dir, [&] { result = screens::SaveHighScores(); }), 0);
  EXPECT_EQ(result, 0);
  const auto file = dir.Read("pilemax.hsc");
  ASSERT_EQ(file.size(), 147u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 13), "Norvalis 1995");
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 13, file.begin() + 17), (std::vector<uint8_t>{0x0D, 0x0A, 0x1A, 0x00}));
  const uint8_t* third = file.data() + 17 + 2 * 13;
  EXPECT_EQ(third[0], 10);
  EXPECT_EQ(third[1], uint8_t('K' ^ screens::HighScoreKey[0]));
  EXPECT_EQ(third[9], uint8_t('X' ^ screens::HighScoreKey[0]));
  EXPECT_EQ(third[11], 0xEF);
  EXPECT_EQ(third[12], 0xBE);
  EXPECT_FALSE(dir.Exists("pilemax.tmp"));
  EXPECT_EQ(Table(), saved);  // the table in memory stays readable

  for (int i = 1; i <= 10; ++i) HighScoreTable[i] = {};
  EXPECT_EQ(InDir(dir, [] { screens::LoadHighScores(); }), 0);
  EXPECT_EQ(Table(), saved);
  EXPECT_EQ(screens::HighScoresLoaded, 1);
}

TEST(HighScoreFile, AMissingFileGivesTheDefaults) {
  testsupport::ScratchDir dir;
  for (int i = 1; i <= 10; ++i) HighScoreTable[i] = {};
  EXPECT_EQ(InDir(dir, [] { screens::LoadHighScores(); }), 0);
  EXPECT_EQ(HighScoreTable[1].Score, 5000);
  EXPECT_EQ(HighScoreTable[10].Score, 500);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_GT(HighScoreTable[i].NameLength, 0) << i;
    for (char c : HighScoreTable[i].NameText()) EXPECT_TRUE(c >= 'A' && c <= 'Z') << i;
  }
  EXPECT_EQ(screens::HighScoresLoaded, 1);
}

TEST(HighScoreFile, OddFilesNeverReadPastAnEntry) {
  // Lengths above 10 and any header are taken as far as they can go.
  testsupport::ScratchDir dir;
  std::vector<uint8_t> file(147, 0xFF);
  dir.Write("pilemax.hsc", file);
  EXPECT_EQ(InDir(dir, [] { screens::LoadHighScores(); }), 0);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(HighScoreTable[i].NameLength, 10) << i;
    EXPECT_EQ(HighScoreTable[i].Score, 0xFFFF) << i;
  }
  // A longer file: only bytes 17..146 count.
  file.resize(500, 0);
  dir.Write("pilemax.hsc", file);
  EXPECT_EQ(InDir(dir, [] { screens::LoadHighScores(); }), 0);
  EXPECT_EQ(HighScoreTable[10].Score, 0xFFFF);
}

TEST(HighScoreFile, AShortFileIsAReadErrorAndIsNeverOverwritten) {
  for (size_t size : {0, 16, 17, 100, 146}) {
    testsupport::ScratchDir dir;
    const std::vector<uint8_t> file(size, 0x41);
    dir.Write("pilemax.hsc", file);
    screens::HighScoresLoaded = 1;  // as after an earlier run
    EXPECT_EQ(InDir(dir, [] { screens::LoadHighScores(); }), 100) << size;
    EXPECT_EQ(screens::HighScoresLoaded, 0);
    uint16_t result = 1;
    EXPECT_EQ(InDir(dir, [&] { result = screens::SaveHighScores(); }), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dir.Read("pilemax.hsc"), file) << size;  // the half-read table was not written
  }
}

TEST(HighScoreFile, AFailedReplaceLeavesTheOldFileAndNoLeftovers) {
  testsupport::ScratchDir dir;
  std::vector<uint8_t> old(147, 0x20);
  dir.Write("pilemax.hsc", old);
  std::filesystem::permissions(dir / "pilemax.hsc", std::filesystem::perms::owner_read);
  screens::SetDefaultHighScores();
  screens::HighScoresLoaded = 1;
  uint16_t result = 0;
  EXPECT_EQ(InDir(dir, [&] { result = screens::SaveHighScores(); }), 0);  // reported, not raised
  EXPECT_NE(result, 0);
  EXPECT_EQ(dir.Read("pilemax.hsc"), old);
  EXPECT_FALSE(dir.Exists("pilemax.tmp"));
}

}  // namespace
