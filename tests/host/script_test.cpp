#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless/options.h"
#include "host/headless/script.h"

namespace {

using host::ScriptEvent;
using Kind = host::ScriptEvent::Kind;

TEST(ParseSeconds, AcceptsWholeAndDecimalSecondsExactly) {
  const struct {
    const char* text;
    pc::Time want;
  } cases[] = {
      {"0", 0},
      {"12", 12 * pc::kSecond},
      {"0.5", 500 * pc::kMillisecond},
      {"1.000000001", pc::kSecond + 1},
      {"2.25", 2 * pc::kSecond + 250 * pc::kMillisecond},
      {"1000000000", 1'000'000'000 * pc::kSecond},
  };
  for (const auto& c : cases) {
    pc::Time t = -1;
    EXPECT_TRUE(host::ParseSeconds(c.text, t)) << c.text;
    EXPECT_EQ(t, c.want) << c.text;
  }
}

TEST(ParseSeconds, RejectsEverythingElse) {
  for (const char* bad : {"", ".5", "1.", "-1", "+1", "1e3", "1.0000000001", "abc", "1,5", "1000000001", " 1"}) {
    pc::Time t = 0;
    EXPECT_FALSE(host::ParseSeconds(bad, t)) << "'" << bad << "'";
  }
}

std::vector<ScriptEvent> Parse(const std::string& text) {
  std::vector<ScriptEvent> events;
  std::string error;
  EXPECT_TRUE(host::ParseScript(text, "s.txt", events, error)) << error;
  return events;
}

TEST(ParseScript, ReadsEveryActionWithAbsoluteAndRelativeTimes) {
  const auto ev = Parse(
      "# a comment line\n"
      "\n"
      "0.5 down esc\n"
      "+0.25 up ESC   # trailing comment\n"
      "1 tap Pad_8\n"
      "+1 type a1\\n\n"
      "3.5 shot out.png\n"
      "  4\tDOWN  backslash  \n"
      "4 tap 102nd\r\n"
      "4 down grave");
  ASSERT_EQ(ev.size(), 8u);
  EXPECT_EQ(ev[0].kind, Kind::kDown);
  EXPECT_EQ(ev[0].at, 500 * pc::kMillisecond);
  EXPECT_EQ(ev[0].key, 1);
  EXPECT_EQ(ev[0].line, 3);
  EXPECT_EQ(ev[1].kind, Kind::kUp);
  EXPECT_EQ(ev[1].at, 750 * pc::kMillisecond);
  EXPECT_EQ(ev[2].kind, Kind::kTap);
  EXPECT_EQ(ev[2].key, 72);
  EXPECT_EQ(ev[3].kind, Kind::kType);
  EXPECT_EQ(ev[3].at, 2 * pc::kSecond);
  EXPECT_EQ(ev[3].keys, (std::vector<uint16_t>{0x1E61, 0x0231, 0x1C0D}));
  EXPECT_EQ(ev[4].kind, Kind::kShot);
  EXPECT_EQ(ev[4].file, "out.png");
  EXPECT_EQ(ev[5].key, 43);
  EXPECT_EQ(ev[5].line, 8);
  EXPECT_EQ(ev[6].key, 86);
  EXPECT_EQ(ev[7].key, 41);
}

TEST(ParseScript, TypeTextKeepsInnerSpacesAndDecodesEscapes) {
  const auto ev = Parse("0 type A b\\s\\t\\e\\b\\\\\\#\n");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].keys, (std::vector<uint16_t>{0x1E41, 0x3920, 0x3062, 0x3920, 0x0F09, 0x011B, 0x0E08,
                                               0x2B5C, 0x0423}));
}

TEST(ParseScript, EachKindOfBadLineNamesItsLine) {
  const struct {
    const char* line;
    const char* says;
  } cases[] = {
      {"x down ESC", "not a time"},
      {"-1 down ESC", "not a time"},
      {"1.5", "action is missing"},
      {"1 press ESC", "unknown action 'press'"},
      {"1 down", "needs a key name"},
      {"1 down NOSUCHKEY", "unknown key name 'NOSUCHKEY'"},
      {"1 down NONE", "unknown key name"},
      {"1 up ESC F1", "unexpected 'F1'"},
      {"1 type", "needs the text"},
      {"1 type a\\q", "unknown escape"},
      {"1 type a\\", "backslash ends"},
      {"1 type caf\xc3\xa9", "no key"},
      {"1 shot", "needs a file name"},
      {"1 shot pic.bmp", "not a .png file name"},
      {"1 shot no/such/dir/pic.png", "does not exist"},
      {"1 shot a.png b.png", "unexpected"},
      {"0.5 down ESC", "time goes backwards"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptEvent> events;
    std::string error;
    const std::string text = std::string("# header\n1 down ESC\n") + c.line + "\n2 up ESC\n";
    EXPECT_FALSE(host::ParseScript(text, "keys.txt", events, error)) << c.line;
    EXPECT_EQ(error.rfind("keys.txt:3: ", 0), 0u) << c.line << " -> " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.line << " -> " << error;
    EXPECT_TRUE(events.empty());
  }
}

TEST(HeadlessArgs, ReadsEveryOption) {
  host::HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(host::ParseHeadlessArgs({"--dir", "/tmp", "--script", "s.txt", "--until", "2.5", "--shot",
                                       "1=a.png", "--shot", "1.5=b.PNG", "--wav", "x.wav", "--env", "blaster=A240",
                                       "--env", "PATH=C:\\", "--xms-kb", "0", "--no-vga", "--heap-kb", "512",
                                       "--clock", "23:59:58"},
                                      o, error))
      << error;
  EXPECT_EQ(o.dir, "/tmp");
  EXPECT_EQ(o.script, "s.txt");
  EXPECT_EQ(o.until, 2500 * pc::kMillisecond);
  ASSERT_EQ(o.shots.size(), 2u);
  EXPECT_EQ(o.shots[1].at, 1500 * pc::kMillisecond);
  EXPECT_EQ(o.shots[1].file, "b.PNG");
  EXPECT_EQ(o.wav, "x.wav");
  EXPECT_TRUE(o.env_given);
  EXPECT_EQ(o.env, (std::map<std::string, std::string>{{"BLASTER", "A240"}, {"PATH", "C:\\"}}));
  EXPECT_EQ(o.xms_kb, 0u);
  EXPECT_FALSE(o.vga);
  EXPECT_EQ(o.heap_kb, 512u);
  EXPECT_EQ(o.clock_seconds, 23u * 3600 + 59 * 60 + 58);
}

TEST(HeadlessArgs, DefaultsKeepTheMachinesDefaults) {
  host::HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(host::ParseHeadlessArgs({}, o, error));
  EXPECT_FALSE(o.env_given);
  EXPECT_FALSE(o.until.has_value());
  EXPECT_TRUE(o.vga);
  EXPECT_EQ(o.clock_seconds, 12u * 3600);
  // An empty value removes a variable (SET NAME=), leaving an empty environment.
  ASSERT_TRUE(host::ParseHeadlessArgs({"--env", "BLASTER="}, o, error));
  EXPECT_TRUE(o.env_given);
  EXPECT_TRUE(o.env.empty());
}

TEST(HeadlessArgs, RejectsBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"extra"},
      {"--dir"},
      {"--until", "soon"},
      {"--until", "1", "--until", "2"},
      {"--shot", "1"},
      {"--shot", "x=a.png"},
      {"--shot", "1=a.jpg"},
      {"--shot", "1=no/such/dir/a.png"},
      {"--wav", "a.mp3"},
      {"--env", "NOVALUE"},
      {"--env", "=x"},
      {"--xms-kb", "-1"},
      {"--xms-kb", "65536"},
      {"--heap-kb", "513"},
      {"--heap-kb", "12k"},
      {"--clock", "24:00:00"},
      {"--clock", "12:60:00"},
      {"--clock", "1:2:3"},
      {"--dir", "a", "--dir", "b"},
      {"--no-vga", "--no-vga"},
      {"--shot", "1=a.png", "--shot"},
      {"--dir", "a", "b"},
  };
  for (const auto& args : cases) {
    host::HeadlessOptions o;
    std::string error;
    EXPECT_FALSE(host::ParseHeadlessArgs(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(HeadlessArgs, MessagesNameTheArgumentAndHelpRunsNothing) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "unknown argument '--frobnicate'"},
      {{"--until", "1", "stray"}, "unknown argument 'stray'"},
      {{"--wav"}, "--wav needs a value"},
      {{"--heap-kb", "1", "--heap-kb", "2"}, "--heap-kb is given twice"},
      {{"--no-opl", "--no-opl"}, "--no-opl is given twice"},
      {{"--dir", ""}, "--dir needs a directory"},
  };
  for (const auto& c : cases) {
    host::HeadlessOptions o;
    std::string error;
    EXPECT_FALSE(host::ParseHeadlessArgs(c.args, o, error)) << c.args[0];
    EXPECT_EQ(error, c.says);
  }
  host::HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(host::ParseHeadlessArgs({"--help"}, o, error));
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(host::ParseHeadlessArgs({"--shot", "1=a.png", "--shot", "2=b.png", "--env", "A=1", "--env", "B=2"}, o,
                                      error))
      << error;
  EXPECT_FALSE(o.help);
  ASSERT_EQ(o.shots.size(), 2u);
  EXPECT_EQ(o.shots[0].file, "a.png") << "repeated options keep their order";
  EXPECT_EQ(o.env.size(), 2u);
}

}  // namespace
