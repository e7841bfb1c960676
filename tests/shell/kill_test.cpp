// The files the program writes, with the process stopped at every change it
// makes to the disk in turn (as a kill, a second Ctrl+C or a power cut
// would stop it): after each stop and one more normal start the high-score
// table is the old one or the new one, and the data file is unchanged or
// ends with one whole options block.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "assets/options.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screens/highscores.h"
#include "support/support.h"

namespace {

using testsupport::ScratchDir;

constexpr int kStopped = 99;

// Runs `body` as the program on a machine with `dir` as its directory, in a
// child process that ends at once (no exit chain, no destructors) just
// before the `stop_at`-th change to the disk. True when it was stopped,
// false when the body ended before it got that far.
bool RunStoppedAt(const ScratchDir& dir, int stop_at, void (*body)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    int changes = 0;
    testsupport::Run run(dir.Config(host::kPilemaxProgramDir));
    run.machine().dos.before_change = [&changes, stop_at] {
      if (++changes == stop_at) _exit(kStopped);
    };
    run.Go(body);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  return WIFEXITED(status) && WEXITSTATUS(status) == kStopped;
}

// Runs `body` to its end in this process.
void RunWhole(const ScratchDir& dir, std::function<void()> body) {
  testsupport::Run run(dir.Config(host::kPilemaxProgramDir));
  run.Go(std::move(body));
}

// ---- the high-score table ---------------------------------------------

using Table = std::vector<std::pair<std::string, int>>;

Table CurrentTable() {
  Table t;
  for (int i = 1; i <= screens::kHighScoreCount; ++i) {
    t.emplace_back(std::string(screens::HighScoreTable[i].NameText()), screens::HighScoreTable[i].Score);
  }
  return t;
}

// The table a start-up loads from the directory.
Table LoadedTable(const ScratchDir& dir) {
  Table t;
  RunWhole(dir, [&t] {
    screens::LoadHighScores();
    t = CurrentTable();
  });
  return t;
}

// What the exit hook does after a game: the table loaded at start-up with a
// new best entry, saved.
void SaveWithANewBest() {
  screens::LoadHighScores();
  for (int i = screens::kHighScoreCount; i > 1; --i) screens::HighScoreTable[i] = screens::HighScoreTable[i - 1];
  screens::HighScoreEntry& e = screens::HighScoreTable[1];
  e.NameLength = 6;
  std::memcpy(e.Name, "KILLED", 6);
  e.Score = 9999;
  screens::SaveHighScores();
}

std::vector<uint8_t> HighScoreFile(const Table& t) {
  ScratchDir d;
  RunWhole(d, [&t] {
    for (int i = 1; i <= screens::kHighScoreCount; ++i) {
      screens::HighScoreEntry& e = screens::HighScoreTable[i];
      e = screens::HighScoreEntry{};
      e.NameLength = uint8_t(t[i - 1].first.size());
      std::memcpy(e.Name, t[i - 1].first.data(), e.NameLength);
      e.Score = uint16_t(t[i - 1].second);
    }
    screens::HighScoresLoaded = 1;
    screens::SaveHighScores();
  });
  return d.Read("pilemax.hsc");
}

TEST(KilledSave, TheHighScoreTableIsTheOldOrTheNewOneAfterAStopAtEveryChange) {
  Table old_table = {{"ONE", 800}, {"TWO", 700}, {"THREE", 600}, {"FOUR", 500}, {"FIVE", 400},
                     {"SIX", 300}, {"SEVEN", 200}, {"EIGHT", 100}, {"NINE", 50}, {"TEN", 10}};
  const std::vector<uint8_t> old_file = HighScoreFile(old_table);
  ASSERT_EQ(old_file.size(), screens::kHighScoreFileSize);
  Table defaults;
  RunWhole(ScratchDir(), [&defaults] {
    screens::SetDefaultHighScores();
    defaults = CurrentTable();
  });

  const struct Start {
    const char* what;
    bool old_file;
    std::vector<uint8_t> stale_tmp;  // left by an earlier stopped save
  } starts[] = {
      {"an old table", true, {}},
      {"no table yet", false, {}},
      {"an old table and half a new file", true, std::vector<uint8_t>(old_file.begin(), old_file.begin() + 60)},
      {"no table and half a new file", false, std::vector<uint8_t>(old_file.begin(), old_file.begin() + 60)},
  };
  for (const Start& s : starts) {
    auto prepare = [&](const ScratchDir& d) {
      if (s.old_file) d.Write("PILEMAX.HSC", old_file);
      if (!s.stale_tmp.empty()) d.Write("PILEMAX.TMP", s.stale_tmp);
    };
    const Table before = s.old_file ? old_table : defaults;
    Table after = before;
    after.insert(after.begin(), {"KILLED", 9999});
    after.pop_back();

    int n = 1;
    for (;; ++n) {
      ScratchDir d;
      prepare(d);
      const bool stopped = RunStoppedAt(d, n, &SaveWithANewBest);
      const Table loaded = LoadedTable(d);
      EXPECT_TRUE(loaded == before || loaded == after) << s.what << ", stopped before change " << n;
      if (stopped) {
        // The start after the stop leaves a table file that starts the same
        // way again.
        EXPECT_EQ(LoadedTable(d), loaded) << s.what << ", " << n;
      } else {
        EXPECT_EQ(loaded, after) << s.what;
        EXPECT_FALSE(d.Exists("PILEMAX.TMP")) << s.what;
        break;
      }
    }
    // Create, write, sync, close, erase, rename, directory: every one of
    // them was a place to stop.
    EXPECT_GE(n, 7) << s.what;
  }
}

TEST(HighScoreRecovery, OnlyACompleteNewFileReplacesAMissingTable) {
  const Table table = {{"A", 900}, {"B", 800}, {"C", 700}, {"D", 600}, {"E", 500},
                       {"F", 400}, {"G", 300}, {"H", 200}, {"I", 100}, {"J", 1}};
  const std::vector<uint8_t> file = HighScoreFile(table);
  Table defaults;
  RunWhole(ScratchDir(), [&defaults] {
    screens::SetDefaultHighScores();
    defaults = CurrentTable();
  });
  std::vector<uint8_t> bad_header = file;
  bad_header[0] = 'X';
  std::vector<uint8_t> longer = file;
  longer.push_back(0);
  const struct Case {
    const char* what;
    std::vector<uint8_t> tmp;
    bool taken;
  } cases[] = {
      {"complete", file, true},
      {"one byte short", std::vector<uint8_t>(file.begin(), file.end() - 1), false},
      {"empty", {}, false},
      {"another header", bad_header, false},
      {"one byte more", longer, false},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    d.Write("PILEMAX.TMP", c.tmp);
    EXPECT_EQ(LoadedTable(d), c.taken ? table : defaults) << c.what;
    EXPECT_EQ(d.Exists("PILEMAX.HSC"), c.taken) << c.what;
    EXPECT_EQ(d.Exists("PILEMAX.TMP"), !c.taken) << c.what;  // taken: renamed
  }
  // With the table there, a new file beside it is not looked at.
  ScratchDir d;
  d.Write("PILEMAX.HSC", HighScoreFile(defaults));
  d.Write("PILEMAX.TMP", file);
  EXPECT_EQ(LoadedTable(d), defaults);
}

// ---- the options block ---------------------------------------------------

std::vector<uint8_t> Options() {
  std::vector<uint8_t> o;
  for (const uint8_t* keys : {assets::RotateKeys, assets::DropKeys, assets::MoveLeftKeys, assets::MoveRightKeys})
    o.insert(o.end(), keys + 1, keys + 4);
  o.insert(o.end(), {assets::RandomRebootEnabled, assets::ShowPreview, assets::TwoPlayerPenalty,
                     assets::RepeatingKeys});
  return o;
}

void WriteChangedOptions() {
  assets::SetDefaultOptions();
  assets::ReadOptions();
  assets::RotateKeys[1] = 44;
  assets::ShowPreview = 0;
  assets::WriteOptions();
}

std::vector<uint8_t> ReadOptionsOf(const ScratchDir& d) {
  std::vector<uint8_t> o;
  RunWhole(d, [&o] {
    assets::SetDefaultOptions();
    assets::ReadOptions();
    o = Options();
  });
  return o;
}

TEST(KilledSave, TheDataFileIsUnchangedOrEndsWithAWholeBlockAfterAStopAtEveryChange) {
  std::vector<uint8_t> chunks(94976);
  for (size_t i = 0; i < chunks.size(); ++i) chunks[i] = uint8_t(i * 7 + (i >> 9));
  const std::vector<uint8_t> signature = {0x15, 0xCD, 0x5B, 0x07};
  std::vector<uint8_t> with_block = chunks;
  with_block.insert(with_block.end(), signature.begin(), signature.end());
  for (int i = 0; i < 16; ++i) with_block.push_back(uint8_t(40 + i));
  std::vector<uint8_t> stray = chunks;  // the remains of an old two-part append
  stray.insert(stray.end(), {0x15, 0xCD, 0x5B, 0x07, 19, 92, 92});

  for (const auto& [what, start] : {std::pair{"no block", chunks}, std::pair{"a block", with_block},
                                    std::pair{"stray bytes at the end", stray}}) {
    ScratchDir ref;
    ref.Write("PILEMAX.DAT", start);
    const std::vector<uint8_t> old_options = ReadOptionsOf(ref);
    RunWhole(ref, &WriteChangedOptions);
    const std::vector<uint8_t> done = ref.Read("PILEMAX.DAT");
    ASSERT_EQ(done.size(), start.size() + (start == with_block ? 0 : 20)) << what;
    const std::vector<uint8_t> new_options = ReadOptionsOf(ref);
    ASSERT_NE(new_options, old_options);

    int n = 1;
    for (;; ++n) {
      ScratchDir d;
      d.Write("PILEMAX.DAT", start);
      const bool stopped = RunStoppedAt(d, n, &WriteChangedOptions);
      const std::vector<uint8_t> now = d.Read("PILEMAX.DAT");
      EXPECT_TRUE(now == start || now == done) << what << ", stopped before change " << n << ": " << now.size()
                                               << " bytes";
      const std::vector<uint8_t> options = ReadOptionsOf(d);
      EXPECT_TRUE(options == old_options || options == new_options) << what << ", " << n;
      if (!stopped) break;
    }
    EXPECT_GE(n, 3) << what;  // open, write, sync at least
  }
}

TEST(WriteOptions, AFullDiskLeavesNoStrayBytesAndFails) {
  // A file system with room for nothing more: the emulated drive's limit for
  // one file, reached by a data file that ends 8 bytes short of it.
  ScratchDir d;
  std::vector<uint8_t> start(pc::Dos::kMaxFileSize - 8, 0x5A);
  d.Write("PILEMAX.DAT", start);
  testsupport::RunEnd end;
  RunWhole(d, testsupport::RecordingEnd(&WriteChangedOptions, end));
  EXPECT_TRUE(end.run_error);
  EXPECT_EQ(end.code, 101);
  EXPECT_EQ(d.Read("PILEMAX.DAT"), start);
}

}  // namespace
