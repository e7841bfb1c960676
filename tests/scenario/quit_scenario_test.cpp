// The host asks the program to end (the window closed, SIGINT, SIGTERM,
// SIGHUP: a `quit` line of the headless runner) while a player types a name
// for the table: the table saved is whole, with the new score and the name
// typed so far, and every old entry that stays in the table keeps its place
// below it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_data.h"
#include "support/support.h"

namespace {

using Entry = std::pair<std::string, int>;

std::vector<Entry> Entries(const std::vector<uint8_t>& file) {
  std::vector<Entry> t;
  for (int r = 1; r <= 10; ++r) t.push_back(testsupport::HighScoreEntryOf(file, r));
  return t;
}

TEST(QuitScenario, AtTheNamePromptTheSavedTableHasTheNewScoreWithTheNameTypedSoFar) {
  const std::vector<uint8_t> low = testsupport::LowHighScoreFile();  // 10 down to 1: any game ranks first
  const std::vector<Entry> old_table = Entries(low);
  const struct Case {
    const char* keys;  // after the name prompt has come up at 63 s
    std::string name;
  } cases[] = {
      {"", "NONAME!"},
      {"63.5 tap A\n", "A"},
      {"63.5 tap A\n63.7 tap S\n63.9 tap BACK\n64.1 tap D\n", "AD"},
  };
  for (const Case& c : cases) {
    testsupport::ScratchDir dir;
    dir.Write("PILEMAX.DAT", testsupport::GameFixtureDataFile());
    dir.Write("pilemax.hsc", low);
    dir.Write("pilemax.cfg", testsupport::SilentSoundConfig());
    const auto h = testsupport::RunHeadless(
        dir, "--until 90",
        std::string(testsupport::kSkipInfo) + "4 tap F1\n62 tap SPACE\n" + c.keys + "64.5 quit\n");
    ASSERT_EQ(h.status, 0) << h.err;
    // The exit hook ran: the farewell is there.
    EXPECT_NE(h.out.find("Be well! / Norvalis 1995"), std::string::npos) << c.name;
    const std::vector<Entry> saved = Entries(dir.Read("pilemax.hsc"));
    ASSERT_EQ(saved.size(), 10u);
    EXPECT_EQ(saved[0].first, c.name);
    EXPECT_GT(saved[0].second, old_table[0].second) << c.name;
    // The old entries 1..9 below it, the old tenth gone.
    EXPECT_EQ(std::vector<Entry>(saved.begin() + 1, saved.end()),
              std::vector<Entry>(old_table.begin(), old_table.end() - 1))
        << c.name;
  }
}

}  // namespace
