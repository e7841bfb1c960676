// The headless runner's input at its limits: times past the latest moment,
// scripts too large or with too many events, and names and lines holding
// control characters. Each is refused with status 2 and a message that says
// why, and nothing from the input reaches the terminal unescaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless/script.h"
#include "support/support.h"

namespace {

using host::ScriptEvent;

std::string Repeat(const std::string& line, size_t n) {
  std::string s;
  s.reserve(line.size() * n);
  for (size_t i = 0; i < n; ++i) s += line;
  return s;
}

TEST(ScriptLimits, RelativeTimesStopAtTheLatestTimeWithoutOverflow) {
  std::vector<ScriptEvent> ev;
  std::string error;
  // Up to the latest moment exactly: accepted.
  ASSERT_TRUE(host::ParseScript("999999999 down ESC\n+1 up ESC\n", "s", ev, error)) << error;
  EXPECT_EQ(ev[1].at, host::kMaxScriptTime);
  // One nanosecond past it, or far past it (twelve times 10^9 s would wrap
  // a 64-bit count of nanoseconds): refused, naming the line.
  for (const std::string& text : {std::string("1000000000 down ESC\n+0.000000001 up ESC\n"),
                                 Repeat("+1000000000 tap ESC\n", 12)}) {
    EXPECT_FALSE(host::ParseScript(text, "s", ev, error));
    EXPECT_NE(error.find("goes past the latest time"), std::string::npos) << error;
    EXPECT_EQ(error.rfind("s:2: ", 0), 0u) << error;
    EXPECT_TRUE(ev.empty());
  }
}

TEST(ScriptLimits, QuitIsAnActionOfItsOwn) {
  std::vector<ScriptEvent> ev;
  std::string error;
  ASSERT_TRUE(host::ParseScript("1 tap A\n2.5 quit\n", "s", ev, error)) << error;
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].kind, ScriptEvent::Kind::kQuit);
  EXPECT_EQ(ev[1].at, 2500 * pc::kMillisecond);
  EXPECT_FALSE(host::ParseScript("1 quit now\n", "s", ev, error));
  EXPECT_NE(error.find("unexpected 'now' after quit"), std::string::npos) << error;
}

TEST(ScriptLimits, ControlCharactersAreShownEscaped) {
  EXPECT_EQ(host::Printable("plain text/ok.png"), "plain text/ok.png");
  EXPECT_EQ(host::Printable("\x1b]0;owned\x07\r\n\x7f\xc3\xa9"), "\\x1B]0;owned\\x07\\x0D\\x0A\\x7F\\xC3\\xA9");
  EXPECT_EQ(host::Printable(host::Printable("a\x1b" "b")), "a\\x1Bb");

  std::vector<ScriptEvent> ev;
  std::string error;
  for (const std::string& line : {std::string("1 down \x1b[2J"), std::string("1 \x1b[31mred"),
                                 std::string("1 shot \x1b[2J.bmp"), std::string("x\x1b[H down ESC")}) {
    EXPECT_FALSE(host::ParseScript(line + "\n", "na\x1bme", ev, error));
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << host::Printable(error);
    EXPECT_NE(error.find("\\x1B"), std::string::npos) << error;
  }
}

TEST(ScriptLimits, TooManyEventsAreRefused) {
  std::vector<ScriptEvent> ev;
  std::string error;
  const std::string at_limit = Repeat("0 up A\n", host::kMaxScriptEvents);
  ASSERT_TRUE(host::ParseScript(at_limit, "s", ev, error)) << error;
  EXPECT_EQ(ev.size(), host::kMaxScriptEvents);
  EXPECT_FALSE(host::ParseScript(at_limit + "0 up A\n", "s", ev, error));
  EXPECT_NE(error.find("more than 500000 events"), std::string::npos) << error;
  EXPECT_TRUE(ev.empty());
}

// Each through the runner itself: status 2, the message on standard error,
// the program never started.
TEST(ScriptLimits, TheRunnerRefusesEachWithStatus2AndItsMessage) {
  testsupport::ScratchDir dir;
  testsupport::ScratchDir files;
  testsupport::WriteText(files.path() / "big.txt", std::string(host::kMaxScriptBytes + 1, '#'));
  testsupport::WriteText(files.path() / "far.txt", Repeat("+1000000000 tap ESC\n", 12));
  testsupport::WriteText(files.path() / "esc.txt", "1 shot \x1b]0;title\x07.bmp\n");
  const std::string f = files.path().string();
  const struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"--script /dev/zero", "script '/dev/zero' is larger than 16 MiB"},
      {"--script '" + f + "/big.txt'", "is larger than 16 MiB"},
      {"--script '" + f + "/far.txt'", "far.txt:2: '+1000000000' goes past the latest time, 1000000000 s"},
      {"--script '" + f + "/esc.txt'", "'\\x1B]0;title\\x07.bmp' is not a .png file name"},
      {"--script '" + f + "'", "is a directory"},
      {"--script '" + f + "/none\x1b[2J.txt'", "cannot read script '" + f + "/none\\x1B[2J.txt'"},
      {"--until 1000000000.000000001", "--until 1000000000.000000001: not a time in seconds"},
  };
  for (const Case& c : cases) {
    const testsupport::Headless h = testsupport::RunHeadless(dir, c.args);
    EXPECT_EQ(h.status, 2) << c.args << ": " << h.err;
    EXPECT_NE(h.err.find(c.says), std::string::npos) << c.args << ": " << host::Printable(h.err);
    EXPECT_EQ(h.err.find('\x1b'), std::string::npos) << c.args;
    EXPECT_EQ(h.out, "") << c.args;
  }
}

}  // namespace
