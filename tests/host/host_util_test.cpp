// The host pieces without a machine: code page 437, keys from text and
// terminals, the picture layout, the real-time clock and the mailbox, and
// the WAV and PNG files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "host/cp437.h"
#include "host/display_layout.h"
#include "host/image_file.h"
#include "host/realtime.h"
#include "host/terminal.h"
#include "host/text_keys.h"
#include "host/wav_file.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

TEST(Cp437, MapsGlyphsAndKeepsConsoleControls) {
  const struct {
    uint8_t c;
    char32_t u;
  } cases[] = {{0x01, 0x263A}, {0x1B, 0x2190}, {0x41, 'A'},    {0x7F, 0x2302}, {0x80, 0x00C7},
               {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDB, 0x2588}, {0xE1, 0x00DF},
               {0xF9, 0x2219}, {0xFE, 0x25A0}, {0xFF, 0x00A0}};
  for (const auto& c : cases) EXPECT_EQ(host::Cp437ToUnicode(c.c), c.u) << int(c.c);

  std::set<char32_t> seen;
  for (int c = 1; c < 256; ++c) seen.insert(host::Cp437ToUnicode(uint8_t(c)));
  EXPECT_EQ(seen.size(), 255u) << "every byte 01h..FFh has its own character";

  const uint8_t text[] = {'O', 'K', 0x0D, 0x0A, 0x07, 0x08, 0x09, 0x1B, '[', 0xC9, 0xCD};
  EXPECT_EQ(host::Cp437ToUtf8(text, sizeof text), "OK\r\n\a\b\t\u2190[\u2554\u2550");
}

TEST(TextKeys, CharactersBecomeBiosKeyWords) {
  const struct {
    uint8_t c;
    uint16_t key;
  } cases[] = {{'a', 0x1E61}, {'A', 0x1E41}, {'1', 0x0231}, {'!', 0x0221}, {' ', 0x3920}, {'\r', 0x1C0D},
               {'\n', 0x1C0D}, {0x1B, 0x011B}, {0x7F, 0x0E08}, {0x08, 0x0E08}, {'\t', 0x0F09}, {0x01, 0x1E01},
               {0x1A, 0x2C1A}, {'~', 0x297E}, {'/', 0x352F}};
  for (const auto& c : cases) {
    uint16_t key = 0;
    EXPECT_TRUE(host::BiosKeyForChar(c.c, key)) << int(c.c);
    EXPECT_EQ(key, c.key) << int(c.c);
  }
  uint16_t key = 0;
  EXPECT_FALSE(host::BiosKeyForChar(0x00, key));
  EXPECT_FALSE(host::BiosKeyForChar(0xE9, key));
}

TEST(TextKeys, TerminalSequencesDecodeToExtendedKeys) {
  const struct {
    const char* bytes;
    size_t used;
    uint16_t key;
  } cases[] = {
      {"\x1b[A", 3, 0x48E0},   {"\x1b[B", 3, 0x50E0},   {"\x1b[C", 3, 0x4DE0},  {"\x1b[D", 3, 0x4BE0},
      {"\x1bOA", 3, 0x48E0},   {"\x1b[H", 3, 0x47E0},   {"\x1b[4~", 4, 0x4FE0}, {"\x1b[5~", 4, 0x49E0},
      {"\x1b[3~", 4, 0x53E0},  {"\x1bOP", 3, 0x3B00},   {"\x1b[15~", 5, 0x3F00}, {"\x1b[24~", 5, 0x8600},
      {"\x1b[1;5A", 6, 0x48E0}, {"\x1b[99~", 5, 0},     {"\x1bx", 1, 0x011B},   {"q", 1, 0x1071},
      {"\r", 1, 0x1C0D},
  };
  for (const auto& c : cases) {
    uint16_t key = 1;
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes);
    EXPECT_EQ(host::DecodeTerminalKey(p, strlen(c.bytes), false, key), c.used) << c.bytes + 1;
    EXPECT_EQ(key, c.key) << c.bytes + 1;
  }
  // A lone Esc, or a cut sequence, waits for more unless the input is complete.
  const uint8_t esc[] = {0x1B, '['};
  uint16_t key = 0;
  EXPECT_EQ(host::DecodeTerminalKey(esc, 1, false, key), 0u);
  EXPECT_EQ(host::DecodeTerminalKey(esc, 2, false, key), 0u);
  EXPECT_EQ(host::DecodeTerminalKey(esc, 1, true, key), 1u);
  EXPECT_EQ(key, 0x011B);
  EXPECT_EQ(host::DecodeTerminalKey(esc, 2, true, key), 2u);
  EXPECT_EQ(key, 0);
  // UTF-8 characters are skipped whole.
  const uint8_t e_acute[] = {0xC3, 0xA9, 'x'};
  EXPECT_EQ(host::DecodeTerminalKey(e_acute, 3, false, key), 2u);
  EXPECT_EQ(key, 0);
}

TEST(TerminalInput, ReadsKeysFromAPipeThenReportsItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  host::TerminalInput in(fds[0]);
  uint16_t key = 0;
  EXPECT_FALSE(in.Next(key)) << "nothing typed yet, and Next must not wait";
  EXPECT_FALSE(in.AtEnd());
  const char typed[] = "y\x1b[A\x1b\n";
  ASSERT_EQ(write(fds[1], typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
  close(fds[1]);
  std::vector<uint16_t> keys;
  while (in.Next(key)) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x1579, 0x48E0, 0x011B, 0x1C0D}));
  EXPECT_TRUE(in.AtEnd());
  close(fds[0]);
}

TEST(DisplayLayout, FitsPicturesAtFourToThreeWithWholeFactors) {
  using host::Rect;
  const struct {
    int pw, ph, ww, wh;
    Rect want;
  } cases[] = {
      {320, 200, 320, 240, {0, 0, 320, 240}},      // 200 lines stretched to 240
      {320, 240, 960, 720, {0, 0, 960, 720}},
      {320, 200, 1920, 1080, {320, 60, 1280, 960}},
      {320, 240, 1000, 1000, {20, 140, 960, 720}},  // letterboxed
      {640, 480, 1920, 1080, {320, 60, 1280, 960}},
      {320, 200, 200, 150, {0, 0, 200, 150}},       // smaller than one factor: fit
      {320, 240, 400, 150, {100, 0, 200, 150}},
      {320, 200, 0, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::FitPicture(c.pw, c.ph, c.ww, c.wh), c.want) << c.pw << "x" << c.ph << " in " << c.ww << "x" << c.wh;
  }
}

TEST(RealTimeClock, FollowsTheHostClockAndDropsLongStalls) {
  int64_t mono = 5'000'000'000;
  host::RealTimeClock clock([&] { return mono; });
  clock.Start(0);
  EXPECT_EQ(clock.MonoFor(10 * pc::kMillisecond), mono + 10'000'000);
  mono += 40'000'000;
  EXPECT_EQ(clock.Now(0), 40 * pc::kMillisecond) << "a small lag is caught up";
  mono += 90'000'000;
  EXPECT_EQ(clock.Now(40 * pc::kMillisecond), 130 * pc::kMillisecond);
  mono += 2'000'000'000;  // the process was stopped for two seconds
  EXPECT_EQ(clock.Now(130 * pc::kMillisecond), 130 * pc::kMillisecond) << "a stall is skipped, not raced through";
  EXPECT_EQ(clock.Skipped(), 2'000'000'000);
  mono += 10'000'000;
  EXPECT_EQ(clock.Now(130 * pc::kMillisecond), 140 * pc::kMillisecond);
  EXPECT_EQ(clock.MonoFor(150 * pc::kMillisecond), mono + 10'000'000);
}

TEST(RealTimeClock, AfterASleepTheProgramReactsAtTheEventsOwnTime) {
  int64_t mono = 0;
  host::RealTimeClock clock([&] { return mono; });
  clock.Start(0);
  // The sleep towards 10 ms ends 300 us late (the host's wake-up latency).
  mono = 10'300'000;
  EXPECT_EQ(clock.Reached(10 * pc::kMillisecond), 10 * pc::kMillisecond);
  mono += 1'000'000;  // the program reads a port soon after: still at 10 ms
  EXPECT_EQ(clock.Now(10 * pc::kMillisecond), 10 * pc::kMillisecond);
  mono += 2'000'000;  // a long computation lets the clock run on
  EXPECT_EQ(clock.Now(10 * pc::kMillisecond), 13'300'000);
  // Woken early (a key): the time reached is the host's.
  mono = 20'000'000;
  EXPECT_EQ(clock.Reached(30 * pc::kMillisecond), 20 * pc::kMillisecond);
  // An oversleep beyond the limit is dropped.
  mono = 500'000'000;
  EXPECT_EQ(clock.Reached(40 * pc::kMillisecond), 40 * pc::kMillisecond);
  EXPECT_EQ(clock.MonoFor(50 * pc::kMillisecond), 510'000'000);
}

TEST(RealTimeClock, RunsAheadOnlyAsFarAsAllowed) {
  int64_t mono = 0;
  host::RealTimeClock clock([&] { return mono; });
  clock.SetRunAhead(2'000'000);
  clock.Start(0);
  // An event 1.5 ms away is taken now, at its own time; one 2.5 ms away is
  // slept for.
  EXPECT_FALSE(clock.ShouldSleep(1'500'000));
  EXPECT_TRUE(clock.ShouldSleep(2'500'000));
  EXPECT_EQ(clock.Reached(1'500'000), 1'500'000);
  EXPECT_EQ(clock.VirtualNow(), 0) << "running ahead moves no mapping";
  // Woken by a key 3 ms before the event: the host's time; 1 ms before it:
  // the event's.
  mono = 7'000'000;
  EXPECT_EQ(clock.Reached(10'000'000), 7'000'000);
  mono = 9'000'000;
  EXPECT_EQ(clock.Reached(10'000'000), 10'000'000);
  // Without a run-ahead every early wake is the host's time.
  host::RealTimeClock plain([&] { return mono; });
  mono = 0;
  plain.Start(0);
  EXPECT_TRUE(plain.ShouldSleep(1));
  mono = 9'000'000;
  EXPECT_EQ(plain.Reached(9'000'001), 9'000'000);
}

TEST(WakeTime, AnAudioBlockWaitsForTheNextEventWhileTheQueueLasts) {
  constexpr pc::Time ms = pc::kMillisecond;
  const pc::Time never = pc::kNever;
  struct Case {
    pc::Time due, audio_due, next_other, now, queued;
    pc::Time want;
    const char* what;
  };
  const Case cases[] = {
      {10 * ms, 10 * ms, 14 * ms, 9 * ms, 20 * ms, 14 * ms, "deep queue: taken with the next event"},
      {10 * ms, 10 * ms, 30 * ms, 9 * ms, 20 * ms, 19 * ms, "no later than the queue keeps its reserve"},
      {10 * ms, 10 * ms, 30 * ms, 9 * ms, 12 * ms, 11 * ms, "a shallower queue: as late as its reserve allows"},
      {10 * ms, 10 * ms, 30 * ms, 9 * ms, 10 * ms, 10 * ms, "a queue at its reserve: at its own time"},
      {10 * ms, 10 * ms, 14 * ms, 9 * ms, 0, 10 * ms, "an empty queue: at its own time"},
      {10 * ms, 10 * ms, never, 9 * ms, 200 * ms, 30 * ms, "never more than the longest wait"},
      {10 * ms, 15 * ms, 30 * ms, 9 * ms, 20 * ms, 10 * ms, "not the audio block: at its own time"},
      {10 * ms, never, never, 9 * ms, 20 * ms, 10 * ms, "no audio"},
      {10 * ms, 10 * ms, 10 * ms, 9 * ms, 20 * ms, 10 * ms, "another event at the same time"},
      {10 * ms, 10 * ms, 25 * ms, 16 * ms, 20 * ms, 25 * ms, "the machine behind the clock"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::WakeTime(c.due, c.audio_due, c.next_other, c.now, c.queued, 10 * ms), c.want) << c.what;
  }
}

TEST(Mailbox, AKeyWakesTheSleepingMachineEarly) {
  host::Mailbox box;
  const int64_t start = host::MonotonicNs();
  std::thread ui([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    box.PostKey(30, true);
  });
  EXPECT_TRUE(box.WaitUntil(start + 10'000'000'000LL));
  EXPECT_LT(host::MonotonicNs() - start, 5'000'000'000LL);
  ui.join();
  EXPECT_TRUE(box.KeysPending());
  std::vector<host::KeyEvent> keys;
  box.TakeKeys(keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, 30);
  EXPECT_TRUE(keys[0].down);
  EXPECT_FALSE(box.KeysPending());
  // Without input it sleeps to the deadline.
  EXPECT_FALSE(box.WaitUntil(host::MonotonicNs() + 5'000'000));
  // The quit request wakes it unless the machine has seen it already.
  box.RequestQuit();
  EXPECT_TRUE(box.WaitUntil(host::MonotonicNs() + 10'000'000'000LL));
  EXPECT_FALSE(box.WaitUntil(host::MonotonicNs() + 5'000'000, false));
}

TEST(Mailbox, HandsOverTheNewestFrameAndTheLatestMode) {
  host::Mailbox box;
  int wakes = 0;
  box.wake_ui = [&] { ++wakes; };
  std::vector<uint8_t> machine(320 * 200 * 3, 1), ui;
  box.PostFrame(machine, 320, 200);
  std::vector<uint8_t> second(320 * 240 * 3, 2);
  box.PostFrame(second, 320, 240);
  box.PostMode(true);
  box.PostMode(false);
  int w = 0, h = 0;
  ASSERT_TRUE(box.TakeFrame(ui, w, h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(ui[0], 2);
  EXPECT_FALSE(box.TakeFrame(ui, w, h)) << "no newer frame";
  EXPECT_EQ(box.TakeMode(), std::optional<bool>(false));
  EXPECT_EQ(box.TakeMode(), std::nullopt);
  EXPECT_FALSE(box.Finished());
  box.PostFinished(7);
  EXPECT_EQ(box.Finished(), std::optional<int>(7));
  EXPECT_EQ(wakes, 5);
}

TEST(WavFile, WritesPcmThatReadsBack) {
  const testsupport::ScratchDir dir;
  const std::string path = dir.path() / "out.wav";
  {
    host::WavWriter w;
    ASSERT_TRUE(w.Open(path, 44100, 2));
    const int16_t a[] = {0, -1, 32767, -32768};
    const int16_t b[] = {1234, -4321};
    ASSERT_TRUE(w.Write(a, 2));
    ASSERT_TRUE(w.Write(b, 1));
    EXPECT_EQ(w.Frames(), 3u);
    ASSERT_TRUE(w.Close());
  }
  const std::vector<uint8_t> bytes = testsupport::ReadBytes(path);
  ASSERT_EQ(bytes.size(), 44u + 12u);
  EXPECT_EQ(bytes[40], 12);  // data size
  EXPECT_EQ(bytes[4], 36 + 12);  // RIFF size
  host::WavData d;
  ASSERT_TRUE(host::ParseWav(bytes, d));
  EXPECT_EQ(d.rate, 44100);
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.samples, (std::vector<int16_t>{0, -1, 32767, -32768, 1234, -4321}));
  std::filesystem::remove(path);
}

// Long recordings in blocks of every size come back whole and in order
// (the file is written through a large buffer), and a file that takes
// nothing is a failure by the end at the latest.
TEST(WavFile, LongRecordingsComeBackInOrderAndFailuresShow) {
  const testsupport::ScratchDir dir;
  const std::string path = dir.path() / "long.wav";
  std::vector<int16_t> all;
  {
    host::WavWriter w;
    ASSERT_TRUE(w.Open(path, 44100, 2));
    uint32_t x = 1;
    std::vector<int16_t> block;
    for (size_t frames = 1; all.size() < 3 * 1024 * 1024; frames = frames * 7 % 1201 + 1) {
      block.resize(2 * frames);
      for (int16_t& v : block) {
        x = x * 1103515245u + 12345u;
        v = int16_t(x >> 16);
      }
      ASSERT_TRUE(w.Write(block.data(), frames));
      all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_EQ(w.Frames(), all.size() / 2);
    ASSERT_TRUE(w.Close());
  }
  host::WavData d;
  ASSERT_TRUE(host::ParseWav(testsupport::ReadBytes(path), d));
  EXPECT_TRUE(d.samples == all) << "samples lost or out of order";
  std::filesystem::remove(path);

  if (std::filesystem::exists("/dev/full")) {
    host::WavWriter w;
    w.Open("/dev/full", 44100);
    const std::vector<int16_t> s(2 * 300000, 7);  // more than the buffer holds
    w.Write(s.data(), 300000);
    EXPECT_FALSE(w.Close());
  }
}

TEST(WavFile, DamagedFilesAreRejectedSafely) {
  host::WavWriter w;
  const testsupport::ScratchDir dir;
  const std::string path = dir.path() / "out.wav";
  ASSERT_TRUE(w.Open(path, 22050, 2));
  const int16_t s[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  w.Write(s, 4);
  w.Close();
  const std::vector<uint8_t> good = testsupport::ReadBytes(path);
  std::filesystem::remove(path);
  host::WavData d;
  ASSERT_TRUE(host::ParseWav(good, d));
  // Every truncation, and a data chunk claiming more than the file holds.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(host::ParseWav(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), d)) << n;
  }
  std::vector<uint8_t> big = good;
  big[40] = 0xFF;
  big[41] = 0xFF;
  EXPECT_FALSE(host::ParseWav(big, d));
  EXPECT_FALSE(w.Open("/nonexistent-dir/x.wav", 44100));
}

TEST(PngFile, RoundTripsAndRejectsDamage) {
  std::vector<uint8_t> rgb(7 * 5 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37);
  const std::vector<uint8_t> png = host::EncodePng(rgb.data(), 7, 5);
  std::vector<uint8_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(host::DecodePng(png, back, w, h));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(back, rgb);
  for (size_t n = 0; n + 1 < png.size(); n += 3) {
    host::DecodePng(std::vector<uint8_t>(png.begin(), png.begin() + long(n)), back, w, h);  // must not crash
  }
}

}  // namespace
