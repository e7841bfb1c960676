// The sound-card configuration: BLASTER parsing, the set-up dialogue with its
// exact texts and keys, pilemax.cfg read and written, and the DSP and OPL
// tests, on the emulated card (or with no card fitted).
#include <gtest/gtest.h>

#include <random>

#include "sound/config.h"
#include "sound_support.h"

namespace {

using testsupport::kKeyEnter;
using testsupport::kKeyEsc;
using testsupport::kKeyN;
using testsupport::kKeyY;
using testsupport::DigitKey;

std::vector<uint8_t> ConfigFile(uint8_t sb, uint8_t fm, uint16_t port, uint16_t irq, uint16_t dma) {
  std::vector<uint8_t> f(sound::kConfigHeader, sound::kConfigHeader + 17);
  f.push_back(sb);
  f.push_back(fm);
  for (uint16_t w : {port, irq, dma}) {
    f.push_back(uint8_t(w));
    f.push_back(uint8_t(w >> 8));
  }
  return f;
}

struct Outcome {
  uint8_t sb, fm;
  uint16_t port, irq, dma, opl;
};
Outcome g_outcome;

void LoadAndKeep() {
  sound::LoadSoundConfig();
  g_outcome = {sound::SbEnabled, sound::FmEnabled, sound::SbBasePort, sound::SbIrq, sound::SbDma, sound::OplPort};
}

const std::string kIntro = "PILEMAX sound card configuration...\n\r\r\n";

TEST(BlasterTest, ParsesPortIrqAndDmaAndRefusesWhatCannotBeUsed) {
  struct Case {
    const char* value;
    bool usable;
    uint16_t port, irq, dma;  // checked when the letters are there
  };
  const Case cases[] = {
      {"A220 I5 D1 T3", true, 0x220, 5, 1},
      {"T6 D3 I7 A240 H5 P330", true, 0x240, 7, 3},  // order does not matter
      {"A330 I5 D1", true, 0x330, 5, 1},
      {"A220 I10 D1", false, 0x220, 1, 1},  // one digit: IRQ 1
      {"A225 I5 D1", false, 0x220, 5, 1},   // the third port character is not 0
      {"A220 I5 D4", false, 0x220, 5, 4},
      {"A220 I2 D1", true, 0x220, 2, 1},   // refused only below 2 or above 9
      {"A220 I8 D1", true, 0x220, 8, 1},
      {"A220 I9 D1", true, 0x220, 9, 1},
      {"A220 I1 D1", false, 0x220, 1, 1},
      {"A220 I0 D1", false, 0x220, 0, 1},
      {"A220 I: D1", false, 0x220, 10, 1},  // the character after '9'
      {"A220 I3 D0", true, 0x220, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(sound::ParseBlaster(c.value), c.usable);
    EXPECT_EQ(sound::SbBasePort, c.port);
    EXPECT_EQ(sound::SbIrq, c.irq);
    EXPECT_EQ(sound::SbDma, c.dma);
  }
  // Missing letters, lower case, values cut short.
  for (const char* bad : {"", "I5 D1", "A220 D1", "A220 I5", "a220 i5 d1", "A22", "A220 I", "A220 I5 D", "A2"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(sound::ParseBlaster(bad));
  }
}

TEST(BlasterTest, AnyValueIsSafe) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string v(size_t(rng() % 12), ' ');
    for (char& c : v) c = "AIDT0123456789 \x80\xff"[rng() % 17];
    sound::ParseBlaster(v);  // no read past the value (checked by the sanitizer build)
  }
}

TEST(SoundConfigTest, DialogueAcceptsBlasterAndWritesTheFile) {
  testsupport::SoundRun run;
  run.Go(LoadAndKeep, {kKeyEnter});
  EXPECT_EQ(run.host.out, kIntro +
                              "Sound Blaster at 220h, IRQ 5, DMA 1. Is this correct? (Y/n)\r\n"
                              "Sound Blaster.\r\n"
                              "\r\n");
  EXPECT_EQ(g_outcome.sb, 1);
  EXPECT_EQ(g_outcome.fm, 1);
  EXPECT_EQ(g_outcome.opl, 0x388);
  EXPECT_EQ(run.Get("pilemax.cfg"), ConfigFile(1, 1, 0x220, 5, 1));
}

TEST(SoundConfigTest, ConfirmationLineFillsOnlyTheMiddleDigit) {
  testsupport::SoundRun run;
  run.config.env["BLASTER"] = "A330 I7 D3";
  run.config.sb_base = 0x330;
  run.config.sb_irq = 7;
  run.config.sb_dma = 3;
  run.Go(LoadAndKeep, {kKeyEnter});
  EXPECT_NE(run.host.out.find("Sound Blaster at 230h, IRQ 7, DMA 3. Is this correct? (Y/n)\r\n"), std::string::npos);
  EXPECT_EQ(g_outcome.port, 0x330);
  EXPECT_EQ(g_outcome.sb, 1);  // the card at 330h answers
}

TEST(SoundConfigTest, NoCardAnsweringRunsSilentAndStoresBothOff) {
  testsupport::SoundRun run;
  run.config.sound_blaster = false;
  run.Go(LoadAndKeep, {kKeyY});
  EXPECT_EQ(run.host.out, kIntro +
                              "Sound Blaster at 220h, IRQ 5, DMA 1. Is this correct? (Y/n)\r\n"
                              "SB confirmation failed. Running silent.\r\n"
                              "\r\n");
  EXPECT_EQ(g_outcome.sb, 0);
  EXPECT_EQ(g_outcome.fm, 0);  // the FM test is skipped
  EXPECT_EQ(run.Get("pilemax.cfg"), ConfigFile(0, 0, 0x220, 5, 1));
}

TEST(SoundConfigTest, CardAtAnotherPortFailsTheConfirmation) {
  testsupport::SoundRun run;
  run.config.sb_base = 0x240;  // BLASTER still says 220h
  run.Go(LoadAndKeep, {kKeyEnter});
  EXPECT_NE(run.host.out.find("SB confirmation failed. Running silent.\r\n"), std::string::npos);
  EXPECT_EQ(g_outcome.sb, 0);
}

TEST(SoundConfigTest, FmFailureIsReportedAndSwitchesOnlyMusicOff) {
  testsupport::SoundRun run;
  run.config.opl2 = false;
  run.Go(LoadAndKeep, {kKeyEnter});
  EXPECT_EQ(run.host.out, kIntro +
                              "Sound Blaster at 220h, IRQ 5, DMA 1. Is this correct? (Y/n)\r\n"
                              "Sound Blaster.\r\n"
                              "Sound Blaster FM error. No music!\n\r\r\n"
                              "\r\n");
  EXPECT_EQ(g_outcome.sb, 1);
  EXPECT_EQ(g_outcome.fm, 0);
  EXPECT_EQ(g_outcome.opl, 0);
  EXPECT_EQ(run.Get("pilemax.cfg"), ConfigFile(1, 0, 0x220, 5, 1));
}

TEST(SoundConfigTest, OplWhoseTimerNeverFiresFailsDetection) {
  testsupport::SoundRun run;
  testsupport::FakeOpl opl(/*timer_works=*/false);
  run.Go([&] {
    opl.Attach();
    sound::DetectOpl(0x388);
    g_outcome.opl = sound::OplPort;
  });
  EXPECT_EQ(g_outcome.opl, 0);
  // Both timers are stopped and the flags reset again at the end.
  ASSERT_GE(opl.writes.size(), 6u);
  EXPECT_EQ(opl.writes[opl.writes.size() - 2], std::make_pair(uint8_t(4), uint8_t(0x60)));
  EXPECT_EQ(opl.writes.back(), std::make_pair(uint8_t(4), uint8_t(0x80)));
}

TEST(SoundConfigTest, RefusedBlasterAsksAndManualEntryFollows) {
  testsupport::SoundRun run;
  run.config.env["BLASTER"] = "A220 I10 D1";
  run.Go(LoadAndKeep, {kKeyY, DigitKey(2), DigitKey(5), DigitKey(1), kKeyEnter});
  EXPECT_EQ(run.host.out, kIntro +
                              "Sound Blaster NOT detected... Set manually? (y/N)\r\n"
                              "Sound Blaster base port: 2X0h. Please enter X: 2\r\n"
                              "IRQ number: 5\r\n"
                              "DMA channel: 1\r\n"
                              "\r\n"
                              "Sound Blaster at 220h, IRQ 5, DMA 1. Is this correct? (Y/n)\r\n"
                              "Sound Blaster.\r\n"
                              "\r\n");
  EXPECT_EQ(g_outcome.sb, 1);
  EXPECT_EQ(g_outcome.fm, 1);
  EXPECT_EQ(run.Get("pilemax.cfg"), ConfigFile(1, 1, 0x220, 5, 1));
}

TEST(SoundConfigTest, NoBlasterAndNoAnswerLeavesSoundOff) {
  testsupport::SoundRun run;
  run.config.env.erase("BLASTER");
  run.Go(LoadAndKeep, {kKeyEnter});
  EXPECT_EQ(run.host.out, kIntro + "Sound Blaster NOT detected... Set manually? (y/N)\r\n\r\n");
  EXPECT_EQ(g_outcome.sb, 0);
  EXPECT_EQ(g_outcome.fm, 0);
  EXPECT_EQ(run.Get("pilemax.cfg").size(), 25u);
}

TEST(SoundConfigTest, ManualEntryKeyValues) {
  // Escape (value 0) is port digit 0 and DMA channel 0 but no IRQ; the 0 key
  // (value 10) is neither IRQ nor DMA; 1 is no IRQ either, and 2..9 all are.
  // N at the question asks again.
  testsupport::SoundRun run;
  run.config.sb_base = 0x200;
  run.config.sb_irq = 9;
  run.config.sb_dma = 0;
  run.Go(LoadAndKeep, {kKeyN, kKeyEsc, kKeyEsc, DigitKey(0), DigitKey(1), DigitKey(9), DigitKey(0), DigitKey(7),
                       kKeyEsc, kKeyEnter});
  EXPECT_EQ(run.host.out, kIntro +
                              "Sound Blaster at 220h, IRQ 5, DMA 1. Is this correct? (Y/n)\r\n"
                              "Sound Blaster base port: 2X0h. Please enter X: 0\r\n"
                              "IRQ number: 9\r\n"
                              "DMA channel: 0\r\n"
                              "\r\n"
                              "Sound Blaster at 200h, IRQ 9, DMA 0. Is this correct? (Y/n)\r\n"
                              "Sound Blaster.\r\n"
                              "\r\n");
  EXPECT_EQ(run.Get("pilemax.cfg"), ConfigFile(1, 1, 0x200, 9, 0));
}

TEST(SoundConfigTest, ManualEntryTakesEveryIrqFrom2To9) {
  for (int irq = 2; irq <= 9; ++irq) {
    SCOPED_TRACE(irq);
    testsupport::SoundRun run;
    run.config.env.erase("BLASTER");
    run.config.sb_irq = uint8_t(irq);
    run.Go(LoadAndKeep, {kKeyY, DigitKey(2), DigitKey(irq), DigitKey(1), kKeyEnter});
    EXPECT_NE(run.host.out.find("IRQ number: " + std::to_string(irq) + "\r\n"), std::string::npos);
    EXPECT_EQ(g_outcome.sb, 1);
    EXPECT_EQ(run.Get("pilemax.cfg"), ConfigFile(1, 1, 0x220, uint16_t(irq), 1));
  }
}

TEST(SoundConfigTest, StoredFileIsConfirmedAndKept) {
  testsupport::SoundRun run;
  const auto file = ConfigFile(1, 1, 0x220, 5, 1);
  run.Put("PILEMAX.CFG", file);
  run.Go(LoadAndKeep);
  EXPECT_EQ(run.host.out, "Sound Blaster.\r\n\r\n");
  EXPECT_EQ(g_outcome.sb, 1);
  EXPECT_EQ(g_outcome.fm, 1);
  EXPECT_EQ(g_outcome.opl, 0x388);
  EXPECT_EQ(run.Get("PILEMAX.CFG"), file);
}

TEST(SoundConfigTest, StoredFileChecks) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool sb_card, opl_chip;
    std::string out;
    uint8_t sb, fm;
  };
  const Case cases[] = {
      {"both stored off: nothing tested, nothing printed", ConfigFile(0, 0, 0x220, 5, 1), true, true, "", 0, 0},
      {"FM alone is tested without the digital part", ConfigFile(0, 1, 0x220, 5, 1), true, true, "\r\n", 0, 1},
      {"a failed FM test switches music off for this run",
       ConfigFile(1, 1, 0x220, 5, 1), true, false,
       "Sound Blaster.\r\nSound Blaster FM error. No music!\r\n\r\n", 1, 0},
      {"a card that no longer answers", ConfigFile(1, 1, 0x220, 5, 1), false, true,
       "SB confirmation failed. Running silent.\r\n\r\n", 0, 1},
      {"flag bytes other than 0 and 1 count as on", ConfigFile(0x55, 0xAA, 0x220, 5, 1), true, true,
       "Sound Blaster.\r\n\r\n", 1, 1},
      {"IRQ 9, on the second controller", ConfigFile(1, 1, 0x220, 9, 1), true, true,
       "Sound Blaster.\r\n\r\n", 1, 1},
      {"IRQ 2, wired to 9", ConfigFile(1, 0, 0x220, 2, 1), true, true, "Sound Blaster.\r\n", 1, 0},
      {"IRQ 8", ConfigFile(1, 0, 0x220, 8, 1), true, true, "Sound Blaster.\r\n", 1, 0},
      {"IRQ 1, the keyboard's line", ConfigFile(1, 0, 0x220, 1, 1), true, true,
       "SB confirmation failed. Running silent.\r\n", 0, 0},
      {"IRQ 10, beyond what the dialogue gives", ConfigFile(1, 0, 0x220, 10, 1), true, true,
       "SB confirmation failed. Running silent.\r\n", 0, 0},
      {"a DMA channel without ports", ConfigFile(1, 0, 0x220, 5, 0xFFFF), true, true,
       "SB confirmation failed. Running silent.\r\n", 0, 0},
      {"an IRQ far out of range", ConfigFile(1, 0, 0xFFFF, 0x1234, 1), true, true,
       "SB confirmation failed. Running silent.\r\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::SoundRun run;
    run.config.sound_blaster = c.sb_card;
    run.config.opl2 = c.opl_chip;
    run.Put("pilemax.cfg", c.file);
    run.Go(LoadAndKeep);
    EXPECT_EQ(run.host.out, c.out);
    EXPECT_EQ(g_outcome.sb, c.sb);
    EXPECT_EQ(g_outcome.fm, c.fm);
    EXPECT_EQ(run.Get("pilemax.cfg"), c.file);  // never rewritten after the checks
  }
}

TEST(SoundConfigTest, FileOfAnotherSizeIsTreatedAsMissing) {
  for (size_t size : {0u, 8u, 17u, 24u, 26u, 100u, 70000u}) {
    SCOPED_TRACE(size);
    testsupport::SoundRun run;
    std::vector<uint8_t> file = ConfigFile(1, 1, 0x220, 5, 1);
    file.resize(size, 0x01);
    run.Put("pilemax.cfg", file);
    run.Go(LoadAndKeep, {kKeyEnter});
    EXPECT_EQ(run.host.out.rfind(kIntro, 0), 0u);
    EXPECT_EQ(run.Get("pilemax.cfg"), ConfigFile(1, 1, 0x220, 5, 1));
  }
}

TEST(SoundConfigTest, RandomFilesNeverMisbehave) {
  std::mt19937 rng(1995);
  for (int i = 0; i < 40; ++i) {
    testsupport::SoundRun run;
    std::vector<uint8_t> file(i % 2 == 0 ? 25u : size_t(rng() % 64), 0);
    for (uint8_t& b : file) b = uint8_t(rng());
    run.Put("pilemax.cfg", file);
    const pc::RunResult r = run.Go(LoadAndKeep, {kKeyN, DigitKey(2), DigitKey(5), DigitKey(1), kKeyEnter,
                                                 kKeyEnter, kKeyEnter});
    EXPECT_EQ(r.end, pc::RunResult::End::kExit);
    EXPECT_LE(g_outcome.sb, 1);
    EXPECT_LE(g_outcome.fm, 1);
    if (g_outcome.sb == 1) {
      EXPECT_TRUE(sound::IrqServable(g_outcome.irq));
      EXPECT_LE(g_outcome.dma, 3);
    }
  }
}

TEST(SoundConfigTest, FileThatCannotBeWrittenEndsWithDiskError) {
  testsupport::SoundRun run;
  // A read-only file of the wrong size: it cannot be opened for reading and
  // writing, and it cannot be replaced.
  run.Put("pilemax.cfg", std::vector<uint8_t>(10, 0));
  std::filesystem::permissions(run.Find("pilemax.cfg"), std::filesystem::perms::owner_read);
  bool returned = false;
  const pc::RunResult r = run.Go(
      [&] {
        sound::LoadSoundConfig();
        returned = true;
      },
      {kKeyEnter});
  EXPECT_FALSE(returned);
  EXPECT_EQ(r.exit_code, 0);
  const std::string& out = run.host.out;
  ASSERT_GE(out.size(), 22u);
  EXPECT_EQ(out.substr(out.size() - 22), "Pilemax: Disk error!\r\n");
}

}  // namespace
