// The headless runner, in process with small test programs and as the
// pilemax-headless executable.
#include <gtest/gtest.h>

#include <utility>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/wav_file.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/files.h"
#include "support/media_files.h"
#include "support/run_headless.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadBytes;
using testsupport::ReadText;

std::string Hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}
std::string Ms(pc::Time t) { return std::to_string(t / pc::kMillisecond); }

// ---- test programs ------------------------------------------------------

void IdleForever() {
  for (;;) pc::Idle();
}

void PrintAllBytesAndExit3() {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(char(c));
  pc::Write(all);
  pc::Halt(3);
}

void JumpToReset() { pc::JumpToReset(); }

// Reads five keys through INT 16h and prints each with the time it came.
void ReadFiveKeys() {
  for (int i = 0; i < 5; ++i) {
    pc::Registers r;
    r.ax = 0x0000;
    pc::Intr(0x16, r);
    pc::WriteLn(Ms(pc::M().Now()) + " " + Hex4(r.ax));
  }
}

// Records each byte the keyboard controller delivers (IRQ 1) for 2 seconds.
std::vector<std::pair<pc::Time, uint8_t>> g_kbd_bytes;
void RecordKeyboardByte() {
  g_kbd_bytes.emplace_back(pc::M().Now(), pc::inp(0x60));
  pc::outp(0x20, 0x20);
}
void RecordKeyboard() {
  g_kbd_bytes.clear();
  pc::SetIntVec(0x09, &RecordKeyboardByte);
  while (pc::M().Now() < 2 * pc::kSecond) pc::Idle();
  for (const auto& [t, b] : g_kbd_bytes) pc::WriteLn(std::to_string(t / pc::kMicrosecond) + " " + Hex4(b));
}

// Mode 13h with a pattern in two DAC colours; then idles. Also prints.
void DrawPattern() {
  pc::Registers r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  pc::outp(0x3C8, 1);
  for (uint8_t v : {63, 0, 0, 0, 32, 63}) pc::outp(0x3C9, v);  // 1 = red, 2 = (0, 32, 63)
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) pc::PokeB(0xA000, uint16_t(y * 320 + x), x < 160 ? 1 : 2);
  }
  IdleForever();
}

// Sends g_sound_blocks blocks of 10 ms of a known signal to the host when it
// wants audio.
int g_sound_blocks = 100;
void MakeSound() {
  pc::Host& h = pc::M().host;
  pc::WriteLn("rate " + std::to_string(h.AudioRate()));
  if (h.AudioRate() == 0) return;
  std::vector<int16_t> block(2 * 441);
  for (int b = 0; b < g_sound_blocks; ++b) {
    for (int i = 0; i < 441; ++i) {
      block[2 * i] = int16_t((b * 441 + i) * 7);
      block[2 * i + 1] = int16_t(-(b * 441 + i));
    }
    h.Audio(block.data(), 441);
    const pc::Time until = (b + 1) * 10 * pc::kMillisecond;
    while (pc::M().Now() < until) pc::Idle();
  }
}

// Prints the machine configuration the runner made.
void PrintConfig() {
  const pc::MachineConfig& c = pc::M().config;
  std::string s;
  for (const auto& [k, v] : c.env) s += k + "=" + v + ";";
  pc::WriteLn(s);
  pc::WriteLn(std::to_string(c.xms_kb) + " " + std::to_string(c.heap_kb) + " " + std::to_string(c.vga) + " " +
              std::to_string(c.clock_seconds));
  pc::WriteLn(c.mount_dir);
}

// Finds the hardware as a program would and prints it: the base port whose
// DSP answers its reset, the vector the DSP's interrupt arrives on, the DMA
// channel it takes a byte from, and whether an OPL answers at 388h.
int g_vector = -1;
template <int V>
void RecordVector() {
  g_vector = V;
  if (V >= 0x70) pc::outp(0xA0, 0x20);
  pc::outp(0x20, 0x20);
}
template <int... V>
void HookAll(std::integer_sequence<int, V...>) {
  (pc::SetIntVec(uint8_t(0x08 + V), &RecordVector<0x08 + V>), ...);
  (pc::SetIntVec(uint8_t(0x70 + V), &RecordVector<0x70 + V>), ...);
}

void ProbeHardware() {
  std::string line;
  uint16_t base = 0;
  for (uint16_t b = 0x200; b <= 0x370; b = uint16_t(b + 0x10)) {
    pc::outp(uint16_t(b + 6), 1);
    pc::outp(uint16_t(b + 6), 0);
    if ((pc::inp(uint16_t(b + 0x0E)) & 0x80) && pc::inp(uint16_t(b + 0x0A)) == 0xAA) base = b;
  }
  line += "dsp=" + std::to_string(base);
  if (base != 0) {
    pc::cli();
    HookAll(std::make_integer_sequence<int, 8>{});
    for (int ch = 0; ch < 4; ++ch) {  // one byte on every channel
      pc::outp(0x0C, 0);
      pc::outp(0x0B, uint8_t(0x48 + ch));
      pc::outp(uint16_t(2 * ch), 0);
      pc::outp(uint16_t(2 * ch), 0x80);
      pc::outp(uint16_t(2 * ch + 1), 0);
      pc::outp(uint16_t(2 * ch + 1), 0);
      pc::outp(0x0A, uint8_t(ch));
    }
    pc::outp(0x21, 0x03);  // everything open but the timer and keyboard
    pc::outp(0xA1, 0x00);
    for (uint8_t v : {0x40, 0x83, 0x14, 0x00, 0x00}) pc::outp(uint16_t(base + 0x0C), v);
    pc::sti();
    const pc::Time end = pc::M().Now() + 10 * pc::kMillisecond;
    while (pc::M().Now() < end) pc::Idle();
    int moved = -1;
    for (int ch = 0; ch < 4; ++ch) {
      pc::outp(0x0C, 0);
      const uint8_t lo = pc::inp(uint16_t(2 * ch + 1));
      if (lo == 0xFF) moved = ch;
    }
    line += " vector=" + std::to_string(g_vector) + " dma=" + std::to_string(moved);
  }
  line += std::string(" opl=") + (pc::inp(0x388) == 0xFF ? "0" : "1");
  pc::WriteLn(line);
}

// Sets the keyboard lights at 0.5 s (Caps on), 1 s (the same again: no
// change), 1.5 s (Scroll alone) and, at 2 s, resets the keyboard (all off).
void ToggleLeds() {
  bool due = false;
  const auto timer = pc::M().sched.Add("test-leds", [&due](pc::Time) { due = true; });
  const auto at = [&](pc::Time t) {  // exactly at t: a timer of our own
    due = false;
    pc::M().sched.Set(timer, t);
    while (!due) pc::Idle();
  };
  const auto set = [](uint8_t leds) {
    pc::outp(0x60, 0xED);
    pc::outp(0x60, leds);
  };
  at(500 * pc::kMillisecond);
  set(0x06);
  at(1000 * pc::kMillisecond);
  set(0x06);
  at(1500 * pc::kMillisecond);
  set(0x01);
  at(2000 * pc::kMillisecond);
  pc::outp(0x60, 0xFF);
}

// ---- fixture ------------------------------------------------------------

using Result = testsupport::Headless;

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
  }

  std::string P(const std::string& name) const { return (dir_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& text) const { testsupport::WriteText(dir_ / name, text); }

  Result Run(std::vector<std::string> args, void (*program)()) const {
    return testsupport::RunHeadlessHere(args, dir_, program);
  }

  // Runs the pilemax-headless executable in the temporary directory.
  Result Exec(const std::vector<std::string>& args) const {
    std::string cmd = "cd '" + dir_.string() + "' && '" PILEMAX_BUILD_DIR "/pilemax-headless'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " >stdout.bin 2>stderr.txt </dev/null";
    const int rc = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadText(dir_ / "stdout.bin");
    r.err = ReadText(dir_ / "stderr.txt");
    fs::remove(dir_ / "stdout.bin");
    fs::remove(dir_ / "stderr.txt");
    return r;
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::ScratchDir scratch_;
  fs::path dir_;
};

// ---- in process ---------------------------------------------------------

TEST_F(Headless, PassesStandardOutputByteForByteAndTheExitCode) {
  const Result r = Run({}, &PrintAllBytesAndExit3);
  EXPECT_EQ(r.status, 3);
  ASSERT_EQ(r.out.size(), 256u);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(uint8_t(r.out[size_t(c)]), c);
  EXPECT_EQ(r.err, "");
}

TEST_F(Headless, UntilPowersOffWithStatus124) {
  const Result r = Run({"--until", "2.5"}, &IdleForever);
  EXPECT_EQ(r.status, 124);
  EXPECT_NE(r.err.find("powered off at 2.5 s"), std::string::npos) << r.err;
}

TEST_F(Headless, AResetEndsTheRunWithStatus0AndSaysSo) {
  const Result r = Run({}, &JumpToReset);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("reset"), std::string::npos) << r.err;
}

TEST_F(Headless, MakesTheMachineFromTheOptions) {
  Result r = Run({}, &PrintConfig);
  EXPECT_EQ(r.out, "BLASTER=A220 I5 D1 T3;\r\n16384 400 1 43200\r\n" + fs::canonical(dir_).string() + "\r\n");
  fs::create_directory(dir_ / "game");
  r = Run({"--env", "path=C:\\DOS", "--env", "X=1", "--xms-kb", "0", "--heap-kb", "100", "--no-vga", "--clock",
           "01:02:03", "--dir", P("game")},
          &PrintConfig);
  EXPECT_EQ(r.out, "PATH=C:\\DOS;X=1;\r\n0 100 0 3723\r\n" + fs::canonical(dir_ / "game").string() + "\r\n");
}

TEST_F(Headless, TheSoundHardwareIsWhatTheOptionsSay) {
  const struct {
    std::vector<std::string> args;
    const char* found;
  } cases[] = {
      {{}, "dsp=544 vector=13 dma=1 opl=1\r\n"},  // 220h, IRQ 5 (0Dh), DMA 1
      {{"--card", "A240 I7 D3"}, "dsp=576 vector=15 dma=3 opl=1\r\n"},
      {{"--card", "d0  i9 a330"}, "dsp=816 vector=113 dma=0 opl=1\r\n"},  // any order, any case
      {{"--card", "A220 I2 D1"}, "dsp=544 vector=113 dma=1 opl=1\r\n"},    // IRQ 2 arrives as 9
      {{"--card", "A220 I8 D2"}, "dsp=544 vector=112 dma=2 opl=1\r\n"},
      {{"--card", "A220 I10 D1"}, "dsp=544 vector=114 dma=1 opl=1\r\n"},
      {{"--no-card"}, "dsp=0 opl=1\r\n"},
      {{"--no-opl"}, "dsp=544 vector=13 dma=1 opl=0\r\n"},
      {{"--no-card", "--no-opl"}, "dsp=0 opl=0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "defaults" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Result r = Run(c.args, &ProbeHardware);
    EXPECT_EQ(r.out, c.found);
  }
}

TEST_F(Headless, CardValues) {
  const struct {
    const char* value;
    bool ok;
    uint16_t base = 0;
    uint8_t irq = 0, dma = 0;
  } cases[] = {
      {"A220 I5 D1", true, 0x220, 5, 1},   {"A200 I2 D0", true, 0x200, 2, 0},
      {"A370 I15 D3", true, 0x370, 15, 3}, {"  A2a0   I11 D2 ", true, 0x2A0, 11, 2},
      {"A380 I5 D1", false},  // the FM chip's ports
      {"A1F0 I5 D1", false},  {"A225 I5 D1", false}, {"A220 I1 D1", false}, {"A220 I16 D1", false},
      {"A220 I5 D4", false},  {"A220 I5", false},    {"A220 I5 D1 D1", false}, {"A220 I5 D1 T3", false},
      {"A220 I5x D1", false}, {"A I5 D1", false},    {"", false},            {"A00220 I5 D1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    uint16_t base = 0;
    uint8_t irq = 0, dma = 0;
    EXPECT_EQ(host::ParseCard(c.value, base, irq, dma), c.ok);
    if (c.ok) {
      EXPECT_EQ(base, c.base);
      EXPECT_EQ(irq, c.irq);
      EXPECT_EQ(dma, c.dma);
    }
  }
}

TEST_F(Headless, LedsFileHasThePowerOnStateAndEveryChangeWithItsTime) {
  const Result r = Run({"--leds", P("leds.txt")}, &ToggleLeds);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(dir_ / "leds.txt"),
            "0 num=1 caps=0 scroll=0\n"
            "0.5 num=1 caps=1 scroll=0\n"
            "1.5 num=0 caps=0 scroll=1\n"
            "2 num=0 caps=0 scroll=0\n");
}

TEST_F(Headless, TypedTextReachesTheBiosAtItsTimeThenEnterOnceExhausted) {
  WriteFile("keys.txt", "1 type a\n2 type B\\n\n");
  Result r = Run({"--script", P("keys.txt")}, &ReadFiveKeys);
  EXPECT_EQ(r.status, 0) << r.err;
  // The second read waits for the second line; once no `type` line is left,
  // an empty buffer reads as Enter at once.
  EXPECT_EQ(r.out, "1000 1E61\r\n2000 3042\r\n2000 1C0D\r\n2000 1C0D\r\n2000 1C0D\r\n");

  r = Run({}, &ReadFiveKeys);  // no script: every read is Enter at once
  EXPECT_EQ(r.out, "0 1C0D\r\n0 1C0D\r\n0 1C0D\r\n0 1C0D\r\n0 1C0D\r\n");
}

TEST_F(Headless, ScriptKeysArePressedAndReleasedAtTheirTimes) {
  WriteFile("keys.txt", "1 tap ESC\n1.5 down UP\n+0.25 up up\n");
  const Result r = Run({"--script", P("keys.txt")}, &RecordKeyboard);
  std::vector<std::pair<long, int>> got;
  for (const auto& [t, b] : g_kbd_bytes) got.emplace_back(long(t / pc::kMillisecond), b);
  // Esc make at 1 s, break 50 ms later; cursor Up (E0 48 / E0 C8) at 1.5 and
  // 1.75 s, each byte a moment after the one before.
  ASSERT_EQ(got.size(), 6u) << r.out;
  const std::vector<int> bytes = {0x01, 0x81, 0xE0, 0x48, 0xE0, 0xC8};
  const std::vector<long> at = {1000, 1050, 1500, 1500, 1750, 1750};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].second, bytes[i]) << i;
    EXPECT_GE(got[i].first, at[i]) << i;
    EXPECT_LE(got[i].first, at[i] + 10) << i;
  }
}

TEST_F(Headless, ShotsShowTheDacColoursAtTheRequestedTime) {
  WriteFile("s.txt", "0.3 shot " + P("late.png") + "\n");
  const Result r = Run({"--shot", "0.1=" + P("a.png"), "--script", P("s.txt"), "--until", "0.5"}, &DrawPattern);
  EXPECT_EQ(r.status, 124);
  for (const char* name : {"a.png", "late.png"}) {
    const testsupport::Picture pic = testsupport::ReadPng(dir_ / name);
    ASSERT_TRUE(pic.ok) << name << "\n" << r.err;
    ASSERT_EQ(pic.width, 320);
    ASSERT_EQ(pic.height, 200);
    const std::vector<uint8_t>& rgb = pic.rgb;
    // 6-bit DAC values scaled to 8 bits: 63 -> 255, 32 -> 130.
    const uint8_t* left = &rgb[(100 * 320 + 10) * 3];
    const uint8_t* right = &rgb[(100 * 320 + 300) * 3];
    EXPECT_EQ(std::vector<int>(left, left + 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(std::vector<int>(right, right + 3), (std::vector<int>{0, 130, 255}));
  }
}

// Prints a line, puts a blinking X below it and waits.
void PrintAndBlink() {
  pc::Write("Hi");
  pc::PokeB(0xB800, 160, 'X');
  pc::PokeB(0xB800, 161, 0x87);
  for (;;) pc::Idle();
}

TEST_F(Headless, AShotInTextModeIsTheScreenAsTheVgaDrawsIt) {
  // Blinking characters show for 16 frames and hide for 16: frame 4 and
  // frame 25 of the 70 Hz text mode.
  const Result r = Run({"--shot", "0.05=" + P("on.png"), "--shot", "0.35=" + P("off.png"), "--until", "1"},
                       &PrintAndBlink);
  EXPECT_EQ(r.status, 124);
  const testsupport::Picture on_pic = testsupport::ReadPng(dir_ / "on.png");
  const testsupport::Picture off_pic = testsupport::ReadPng(dir_ / "off.png");
  ASSERT_TRUE(on_pic.ok) << r.err;
  EXPECT_EQ(on_pic.width, 720);
  EXPECT_EQ(on_pic.height, 400);
  ASSERT_TRUE(off_pic.ok) << r.err;
  ASSERT_EQ(off_pic.width, 720);
  ASSERT_EQ(off_pic.height, 400);
  const std::vector<uint8_t>& on = on_pic.rgb;
  const std::vector<uint8_t>& off = off_pic.rgb;
  auto lit = [](const std::vector<uint8_t>& rgb, int row, int col) {
    int n = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 9; ++x) n += rgb[((size_t(row) * 16 + size_t(y)) * 720 + size_t(col) * 9 + size_t(x)) * 3] != 0;
    }
    return n;
  };
  EXPECT_GT(lit(on, 0, 0), 10) << "H";
  EXPECT_EQ(lit(on, 0, 0), lit(off, 0, 0)) << "H does not blink";
  EXPECT_GT(lit(on, 1, 0), 10) << "X in its on phase";
  EXPECT_EQ(lit(off, 1, 0), 0) << "X in its off phase";
  EXPECT_EQ(lit(on, 5, 5), 0);
}

TEST_F(Headless, AShotAfterTheEndIsReported) {
  const Result r = Run({"--shot", "5=" + P("never.png")}, &PrintAllBytesAndExit3);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(fs::exists(dir_ / "never.png"));
  EXPECT_NE(r.err.find("not taken"), std::string::npos) << r.err;
}

// Plays one FM note of 440 Hz on the emulated OPL2 for a second of virtual
// time: F-number 580, block 4 gives 580 x 49,716 / 2^16 = 440.0 Hz.
void PlayFmNote() {
  pc::WriteLn("rate " + std::to_string(pc::M().host.AudioRate()));
  auto opl = [](uint8_t reg, uint8_t v) {
    pc::outp(0x388, reg);
    pc::outp(0x389, v);
  };
  opl(0x20, 0x21);  // modulator: sustained, multiplier 1
  opl(0x40, 0x3F);  // modulator silent
  opl(0x60, 0xF0);
  opl(0x80, 0x0F);
  opl(0x23, 0x21);  // carrier: sustained, multiplier 1, full level, fast attack
  opl(0x43, 0x00);
  opl(0x63, 0xF0);
  opl(0x83, 0x0F);
  opl(0xC0, 0x01);
  opl(0xA0, 580 & 0xFF);
  opl(0xB0, 0x20 | (4 << 2) | (580 >> 8));
  while (pc::M().Now() < pc::kSecond) pc::Idle();
}

TEST_F(Headless, WavHoldsTheAudioOfTheRunAndAudioIsOffWithoutIt) {
  Result r = Run({"--wav", P("out.wav")}, &PlayFmNote);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "rate 44100\r\n");
  host::WavData d;
  ASSERT_TRUE(testsupport::ReadWav(dir_ / "out.wav", d));
  EXPECT_EQ(d.rate, 44100);
  EXPECT_EQ(d.channels, 2);
  const size_t frames = d.samples.size() / 2;
  // A second of audio, give or take the mixer's last block.
  EXPECT_GE(frames, 44100u - 441u);
  EXPECT_LE(frames, 44100u + 441u);
  // The second half holds the steady note: count rising zero crossings.
  int crossings = 0;
  int peak = 0;
  for (size_t i = frames / 2 + 1; i < frames; ++i) {
    const int a = d.samples[2 * (i - 1)], b = d.samples[2 * i];
    if (a < 0 && b >= 0) ++crossings;
    peak = std::max(peak, std::abs(b));
    EXPECT_EQ(d.samples[2 * i], d.samples[2 * i + 1]);  // mono on both sides
  }
  const double seconds = double(frames - frames / 2 - 1) / 44100.0;
  EXPECT_NEAR(crossings / seconds, 440.0, 3.0);
  EXPECT_GT(peak, 1000);
  r = Run({}, &PlayFmNote);
  EXPECT_EQ(r.out, "rate 0\r\n");
}

TEST_F(Headless, TheSameRunGivesTheSameBytes) {
  WriteFile("s.txt", "0.05 type x\n0.2 shot " + P("s.png") + "\n");
  auto once = [&](const std::string& tag) {
    g_sound_blocks = 10;
    const Result r = Run({"--script", P("s.txt"), "--shot", "0.15=" + P("a.png"), "--wav", P("w.wav"), "--until", "0.3"},
                         +[] {
                           MakeSound();
                           ReadFiveKeys();
                           DrawPattern();
                         });
    g_sound_blocks = 100;
    for (const char* name : {"a.png", "s.png", "w.wav"}) {
      std::error_code ec;
      fs::rename(dir_ / name, dir_ / (tag + name), ec);
    }
    return r;
  };
  const Result a = once("1"), b = once("2");
  EXPECT_EQ(a.status, 124);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  for (const char* name : {"a.png", "s.png", "w.wav"}) {
    const std::vector<uint8_t> first = ReadBytes(dir_ / (std::string("1") + name));
    EXPECT_FALSE(first.empty()) << name << "\n" << a.err;
    EXPECT_EQ(first, ReadBytes(dir_ / (std::string("2") + name))) << name;
  }
}

// ---- the executable -----------------------------------------------------

TEST_F(Headless, BadInputGivesStatus2AndWritesNothing) {
  WriteFile("bad.txt", "0 down ESC\n\n1 down NOSUCH\n");
  WriteFile("order.txt", "2 up ESC\n1 down ESC\n");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "unknown argument"},
      {{"--until"}, "needs a value"},
      {{"--until", "10s"}, "not a time"},
      {{"--shot", "1=x.gif"}, "not a .png"},
      {{"--dir", "no-such-dir"}, "does not exist"},
      {{"--script", "missing.txt"}, "cannot read script"},
      {{"--script", "bad.txt"}, "bad.txt:3: unknown key name 'NOSUCH'"},
      {{"--script", "order.txt"}, "order.txt:2: time goes backwards"},
      {{"--wav", "nodir/x.wav"}, "does not exist"},
      {{"--wav", "out.wav", "--script", "bad.txt"}, "bad.txt:3"},
      {{"--card", "A220 I1 D1"}, "expected \"A<port> I<irq> D<dma>\""},
      {{"--card"}, "needs a value"},
      {{"--card", "A220 I5 D1", "--no-card"}, "exclude each other"},
      {{"--leds", "nodir/leds.txt"}, "does not exist"},
      {{"--leds", "leds.txt", "--wav", "nodir/x.wav"}, "does not exist"},
      {{"--leds", "leds.txt", "--script", "bad.txt"}, "bad.txt:3"},
  };
  const std::vector<std::string> before = Files();
  for (const auto& c : cases) {
    const Result r = Exec(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << "the program must not start";
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << ": " << r.err;
    EXPECT_EQ(Files(), before) << "nothing may be written";
  }
}

TEST_F(Headless, TheExecutableRunsTheProgramDeterministically) {
  if (fs::exists(PILEMAX_BUILD_DIR "/PILEMAX.DAT")) fs::copy_file(PILEMAX_BUILD_DIR "/PILEMAX.DAT", dir_ / "PILEMAX.DAT");
  // Both runs start from the same directory: the sound settings the first
  // one writes (its set-up dialogue, answered by the runner) are taken away
  // again, so the second run asks the same and writes the same.
  const auto run = [&](std::vector<uint8_t>& settings) {
    const Result r = Exec({"--dir", ".", "--until", "5"});
    // The emulated DOS creates it under its upper-case name.
    settings = ReadBytes(dir_ / "PILEMAX.CFG");
    fs::remove(dir_ / "PILEMAX.CFG");
    return r;
  };
  std::vector<uint8_t> settings_a, settings_b;
  const Result a = run(settings_a);
  const Result b = run(settings_b);
  EXPECT_TRUE(a.status == 0 || a.status == 124) << a.status << " " << a.err;
  EXPECT_FALSE(a.out.empty());
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(settings_a.size(), 25u);
  EXPECT_EQ(settings_a, settings_b);
}

}  // namespace
