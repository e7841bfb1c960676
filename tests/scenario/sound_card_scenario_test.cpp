// The sound hardware a person may have, through pilemax-headless with the
// built PILEMAX.DAT: a card on every IRQ line and DMA channel the set-up
// accepts, a BLASTER that names a port with no card, a card set otherwise
// than BLASTER says, no card, no FM chip, and the keyboard lights that the
// lock-key questions of a game turn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_data.h"
#include "host/wav_file.h"
#include "sound/config.h"
#include "support/support.h"

namespace {

using testsupport::RunHeadless;

const std::string kIntro = "PILEMAX sound card configuration...\n\r\r\n";
// Esc skips the info sequence, F1 starts a one-player game at 4 s.
const std::string kStartGame = std::string(testsupport::kSkipInfo) + "4 tap F1\n";
// With no key pressed the pieces pile up in the middle and top out near
// 25 s; SPACE leaves the game-over picture, A and ENTER enter a name, Esc
// leaves the menu and the program.
const std::string kPlayToTheEnd = kStartGame + "32 tap SPACE\n34 tap A\n35 tap ENTER\n38 tap ESC\n";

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

class SoundCardScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dat = testsupport::BuiltDataFile();
    if (dat.empty()) GTEST_SKIP() << "no PILEMAX.DAT in the build";
    dir_.Write("PILEMAX.DAT", testsupport::ReadBytes(dat));
    dir_.Write("pilemax.hsc", testsupport::LowHighScoreFile());
  }
  // The hardware and BLASTER as "A... I... D..." strings.
  testsupport::Headless Run(const std::string& card, const std::string& blaster, const std::string& args,
                         const std::string& script = "") {
    std::string a = args;
    if (!card.empty()) a += " --card '" + card + "'";
    if (!blaster.empty()) a += " --env 'BLASTER=" + blaster + "'";
    return RunHeadless(dir_, a, script);
  }
  // The WAV written to @/NAME, as mono.
  std::vector<double> Mono(const std::string& name, int& rate) {
    host::WavData d;
    EXPECT_TRUE(testsupport::ReadWav(dir_ / name, d)) << name;
    rate = d.rate;
    std::vector<double> x;
    for (size_t i = 0; i + 1 < d.samples.size(); i += 2) x.push_back((d.samples[i] + d.samples[i + 1]) / 2.0);
    return x;
  }
  testsupport::ScratchDir dir_;
};

// The strength of frequency f in n samples from `from`.
double ToneLevel(const std::vector<double>& x, size_t from, size_t n, double f, int rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n && from + i < x.size(); ++i) {
    const double a = 2 * M_PI * f * double(i) / rate;
    re += x[from + i] * std::cos(a);
    im += x[from + i] * std::sin(a);
  }
  return std::sqrt(re * re + im * im) / double(n);
}

size_t FirstSound(const std::vector<double>& x, size_t from = 0) {
  while (from < x.size() && std::abs(x[from]) < 500) ++from;
  return from;
}

TEST_F(SoundCardScenario, EveryIrqAndDmaTheDialogueAcceptsIsConfirmedStoredAndConfirmedAgain) {
  for (int irq = 2; irq <= 9; ++irq) {
    for (int dma = 0; dma <= 3; ++dma) {
      const std::string setting = "A220 I" + std::to_string(irq) + " D" + std::to_string(dma);
      SCOPED_TRACE(setting);
      std::filesystem::remove(dir_ / "pilemax.cfg");
      auto h = Run(setting, setting + " T3", "--until 3");
      EXPECT_EQ(h.status, 124) << h.err;
      EXPECT_NE(h.out.find(kIntro + "Sound Blaster at 220h, IRQ " + std::to_string(irq) + ", DMA " +
                           std::to_string(dma) + ". Is this correct? (Y/n)\r\nSound Blaster.\r\n\r\nLoading"),
                std::string::npos)
          << h.out;
      EXPECT_EQ(dir_.Read("pilemax.cfg"), ConfigFile(1, 1, 0x220, uint16_t(irq), uint16_t(dma)));
      // The next start reads the file and confirms it without a question.
      h = Run(setting, setting + " T3", "--until 3");
      EXPECT_EQ(h.out.find("PILEMAX sound"), std::string::npos);
      EXPECT_NE(h.out.find("\r\n\r\nSound Blaster.\r\n\r\nLoading"), std::string::npos) << h.out;
    }
  }
}

TEST_F(SoundCardScenario, ACardOnLine9PlaysTheGameOverSampleAfterTwoBlocksAsOnLine5) {
  // FM off, so that the WAV holds the card's samples alone.
  struct Played {
    testsupport::Headless h;
    std::vector<double> x;
    int rate = 0;
  };
  auto play = [&](const std::string& setting, const std::string& wav) {
    std::filesystem::remove(dir_ / "pilemax.cfg");
    Played p;
    p.h = Run(setting, setting + " T3", "--no-opl --until 60 --wav @/" + wav, kPlayToTheEnd);
    p.x = Mono(wav, p.rate);
    return p;
  };
  const Played line5 = play("A220 I5 D1", "line5.wav");
  const Played line9 = play("A220 I9 D3", "line9.wav");
  for (const Played* p : {&line5, &line9}) {
    EXPECT_EQ(p->h.status, 0) << p->h.err;
    EXPECT_NE(p->h.out.find("Be well! / Norvalis 1995"), std::string::npos);
    EXPECT_NE(p->h.out.find("Sound Blaster.\r\nSound Blaster FM error. No music!"), std::string::npos);
  }
  ASSERT_EQ(line9.rate, line5.rate);
  EXPECT_EQ(line9.x, line5.x) << "the card on IRQ 9 and DMA 3 sounds exactly as on IRQ 5 and DMA 1";

  const auto& x = line9.x;
  const int rate = line9.rate;
  ASSERT_GT(rate, 0);
  // The game's first DSP block starts as the game screen comes up, after
  // 4 s; each lasts 8.192 s. The game-over sample sounds after two blocks
  // have ended, which only the card's interrupt restarting the DSP allows.
  const size_t onset = FirstSound(x);
  ASSERT_LT(onset, x.size()) << "nothing was heard";
  EXPECT_GT(double(onset) / rate, 4 + 2 * 8.192);
  // Its falling notes at their pitch: 392, 370, 349 Hz, 0.28 s apart.
  const size_t n = size_t(rate) / 8;
  const double notes[] = {392.0, 369.99, 349.23};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(notes[k]);
    const size_t from = onset + size_t(rate * (0.28 * k + 0.06));
    const double on = ToneLevel(x, from, n, notes[k], rate);
    EXPECT_GT(on, 50.0);
    for (int j = 0; j < 3; ++j) {
      if (j != k) {
        EXPECT_GT(on, 2 * ToneLevel(x, from, n, notes[j], rate)) << "against " << notes[j];
      }
    }
  }
}

TEST_F(SoundCardScenario, ACardSetOtherwiseThanBlasterSaysIsSilentAndTheGameRunsOn) {
  struct Case {
    const char* what;
    const char* card;
    const char* blaster;
  };
  const Case cases[] = {
      {"the card's interrupt never arrives: one block plays, then the DSP waits", "A220 I9 D1", "A220 I5 D1"},
      {"the card on IRQ 5 while the program serves IRQ 9", "A220 I5 D1", "A220 I9 D1"},
      {"the card's channel is never programmed: no byte moves", "A220 I5 D3", "A220 I5 D1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "pilemax.cfg");
    const auto h = Run(c.card, c.blaster, "--no-opl --until 60 --wav @/w.wav", kPlayToTheEnd);
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_NE(h.out.find("Be well! / Norvalis 1995"), std::string::npos);
    int rate = 0;
    const auto x = Mono("w.wav", rate);
    EXPECT_EQ(FirstSound(x), x.size()) << "heard at " << double(FirstSound(x)) / rate << " s";
  }
}

TEST_F(SoundCardScenario, ABlasterNamingAPortWithoutACardFailsTheConfirmation) {
  const auto h = Run("A220 I5 D1", "A240 I7 D3 T3", "--until 3");
  EXPECT_NE(h.out.find(kIntro +
                       "Sound Blaster at 240h, IRQ 7, DMA 3. Is this correct? (Y/n)\r\n"
                       "SB confirmation failed. Running silent.\r\n"
                       "\r\nLoading"),
            std::string::npos)
      << h.out;
  EXPECT_EQ(dir_.Read("pilemax.cfg"), ConfigFile(0, 0, 0x240, 7, 3));
}

TEST_F(SoundCardScenario, NoCardAndNoFmChipGiveTheirMessagesAndTheGameRunsSilent) {
  struct Case {
    const char* args;
    std::string dialogue;
    std::vector<uint8_t> stored;
  };
  const Case cases[] = {
      {"--no-card",
       "Sound Blaster at 220h, IRQ 5, DMA 1. Is this correct? (Y/n)\r\n"
       "SB confirmation failed. Running silent.\r\n\r\nLoading",
       ConfigFile(0, 0, 0x220, 5, 1)},
      {"--no-opl",
       "Sound Blaster at 220h, IRQ 5, DMA 1. Is this correct? (Y/n)\r\n"
       "Sound Blaster.\r\nSound Blaster FM error. No music!\n\r\r\n\r\nLoading",
       ConfigFile(1, 0, 0x220, 5, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove(dir_ / "pilemax.cfg");
    const auto h = Run("", "", std::string(c.args) + " --until 60 --wav @/w.wav", kPlayToTheEnd);
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_NE(h.out.find(kIntro + c.dialogue), std::string::npos) << h.out;
    EXPECT_NE(h.out.find("Be well! / Norvalis 1995"), std::string::npos);
    EXPECT_EQ(dir_.Read("pilemax.cfg"), c.stored);
    int rate = 0;
    const auto x = Mono("w.wav", rate);
    const size_t first = FirstSound(x);
    if (std::string(c.args) == "--no-card") {
      EXPECT_EQ(first, x.size()) << "no music and no samples";
    } else {
      // No music in the menu or the game: only the game-over sample.
      EXPECT_GT(double(first) / rate, 4 + 2 * 8.192);
    }
  }
}

// The lights file as (time, num, caps, scroll).
struct Lights {
  double t;
  int num, caps, scroll;
};
std::vector<Lights> ReadLights(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::vector<Lights> v;
  std::string line;
  while (std::getline(f, line)) {
    Lights l{};
    EXPECT_EQ(std::sscanf(line.c_str(), "%lf num=%d caps=%d scroll=%d", &l.t, &l.num, &l.caps, &l.scroll), 4)
        << line;
    v.push_back(l);
  }
  return v;
}

TEST_F(SoundCardScenario, TheLockKeyQuestionsTurnTheLights) {
  dir_.WriteSilentSoundConfig();
  // In the game: Caps Lock answered Y (on), Caps Lock answered Y (off),
  // Num Lock answered Y (off), Scroll Lock answered N (stays off), Scroll
  // Lock answered Y (on); then Esc and Y end the game, and Esc in the menu
  // ends the program, which puts the lights back as it set them at start.
  const std::string script = kStartGame +
                             "8 tap CAPS\n9 tap Y\n"
                             "10 tap CAPS\n11 tap Y\n"
                             "12 tap NUML\n13 tap Y\n"
                             "14 tap SCRLL\n15 tap N\n"
                             "16 tap SCRLL\n17 tap Y\n"
                             "19 tap ESC\n20 tap Y\n23 tap ESC\n";
  const auto h = RunHeadless(dir_, "--until 40 --leds @/leds.txt", script);
  EXPECT_EQ(h.status, 0) << h.err;
  const auto lights = ReadLights(dir_ / "leds.txt");
  struct Want {
    double after;  // the answer's time
    int num, caps, scroll;
  };
  const Want want[] = {{0, 1, 0, 0},  {9, 1, 1, 0},  {11, 1, 0, 0},
                       {13, 0, 0, 0}, {17, 0, 0, 1}, {23, 1, 0, 0}};
  ASSERT_EQ(lights.size(), std::size(want));
  for (size_t i = 0; i < lights.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(lights[i].t, want[i].after);
    EXPECT_LT(lights[i].t, want[i].after + 0.5);  // two commands 65 ms apart
    EXPECT_EQ(lights[i].num, want[i].num);
    EXPECT_EQ(lights[i].caps, want[i].caps);
    EXPECT_EQ(lights[i].scroll, want[i].scroll);
  }
}

}  // namespace
