// How loud the data file's sound is, heard as the host hears it: both songs
// over their first pass and their loop, and the game song with every sound
// effect played over it through the emulated card. The songs must sit near
// -18 dBFS RMS over the loop, with no 5 s stretch below -24 dBFS, peaks under
// -1 dBFS and nothing clamped; each effect must come within 3 dB of the
// music around it. The measured table is printed, so a change of the mix can
// be read off the test's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mkdat/content.h"
#include "pc/machine.h"
#include "sound/config.h"
#include "sound/music.h"
#include "sound/samples.h"
#include "sound_support.h"

namespace {

constexpr int kRate = 22050;
constexpr double kFullScale = 32768.0;

double Db(double rms) { return 20 * std::log10(std::max(rms, 1e-9) / kFullScale); }

double Rms(const std::vector<int16_t>& x, size_t from, size_t to) {
  to = std::min(to, x.size());
  if (to <= from) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(to - from));
}

size_t At(double seconds) { return size_t(std::max(0.0, seconds) * kRate); }

struct Effect {
  uint8_t number;
  double at;  // seconds after the song's start
};

// Plays song `block` (its two chunks) in `mode` for `ticks` ticks on a fresh
// machine with the card and the chip fitted; with `with_music` false the
// chip stays silent. The effects start at their times through the program's
// sample player. Returns the mono mix and the time of the first tick.
std::vector<int16_t> Play(const mkdat::Content& content, size_t block, uint8_t mode, uint32_t ticks,
                          bool with_music, const std::vector<Effect>& effects) {
  testsupport::SoundRun run(kRate);
  run.Go([&] {
    sound::SbBasePort = 0x220;
    sound::SbIrq = 5;
    sound::SbDma = 1;
    sound::SbEnabled = effects.empty() ? 0 : 1;
    sound::FmEnabled = with_music ? 1 : 0;
    sound::OplPort = 0x388;
    sound::OplReset();
    const auto& b1 = content.song_blocks[block];
    const auto& b2 = content.song_blocks[block + 1];
    sound::SongStart(testsupport::HeapCopy(b1), uint16_t(b1.size()), testsupport::HeapCopy(b2), uint16_t(b2.size()),
                     mode);
    if (!effects.empty()) {
      for (uint8_t n = 0; n < content.samples.size(); ++n) {
        const auto& s = content.samples[n];
        sound::RegisterSample(n, testsupport::HeapCopy(s), uint16_t(s.size()));
      }
      sound::InitSamplePlayback(8000);
      sound::SampleOutputOn();
    }
    size_t next = 0;
    testsupport::AfterTick = [&] {
      while (next < effects.size() && testsupport::TestTicks >= uint32_t(effects[next].at * 50)) {
        sound::PlaySample(effects[next].number);
        ++next;
      }
    };
    testsupport::InstallTestTick();
    testsupport::WaitTicks(ticks);
    testsupport::RemoveTestTick();
    if (!effects.empty()) sound::ShutdownSamplePlayback();
  });
  return std::move(run.host.mono);
}

struct SongCase {
  const char* name;
  size_t block;
  uint8_t mode;
  int first_pass, loop;  // patterns
  friend void PrintTo(const SongCase& c, std::ostream* os) { *os << c.name; }
};

struct SongLevels {
  double loop_rms, quietest_5s, quietest_at, peak;
  size_t clamped;
};

uint32_t PatternTicks(const mkdat::Content& c, size_t block) { return 64u * c.song_blocks[block][0]; }

SongLevels Measure(const std::vector<int16_t>& x, double loop_from, double loop_to) {
  SongLevels l{};
  l.loop_rms = Db(Rms(x, At(loop_from), At(loop_to)));
  l.quietest_5s = 0;
  for (double t = 0; t + 5 <= loop_to; t += 0.5) {
    const double d = Db(Rms(x, At(t), At(t + 5)));
    if (d < l.quietest_5s) l.quietest_5s = d, l.quietest_at = t;
  }
  int peak = 0;
  for (int16_t v : x) {
    peak = std::max(peak, std::abs(int(v)));
    if (v == 32767 || v == -32768) ++l.clamped;
  }
  l.peak = 20 * std::log10(std::max(peak, 1) / kFullScale);
  return l;
}

class SongLoudnessTest : public ::testing::TestWithParam<SongCase> {};

TEST_P(SongLoudnessTest, SongSitsAtTheGoalLevel) {
  const SongCase& sc = GetParam();
  mkdat::Content content;
  mkdat::BuildSongs(std::string(PILEMAX_SOURCE_DIR) + "/data", content);
  const uint32_t pattern = PatternTicks(content, sc.block);
  const double pattern_s = pattern / 50.0;
  const auto audio = Play(content, sc.block, sc.mode, uint32_t(sc.first_pass + sc.loop) * pattern + 25, true, {});
  const double loop_from = sc.first_pass * pattern_s, loop_to = (sc.first_pass + sc.loop) * pattern_s;
  ASSERT_GE(audio.size(), At(loop_to));
  const SongLevels l = Measure(audio, loop_from, loop_to);
  std::printf("%-5s loop %6.1f dBFS RMS | quietest 5 s %6.1f dBFS at %5.1f s | peak %5.1f dBFS | clamped %zu\n",
              sc.name, l.loop_rms, l.quietest_5s, l.quietest_at, l.peak, l.clamped);
  EXPECT_NEAR(l.loop_rms, -18.0, 1.5);
  EXPECT_GE(l.quietest_5s, -24.0) << "at " << l.quietest_at << " s";
  EXPECT_LT(l.peak, -1.0);
  EXPECT_EQ(l.clamped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Songs, SongLoudnessTest,
                         ::testing::Values(SongCase{"menu", 0, 4, 12, 8}, SongCase{"game", 2, 5, 14, 9}),
                         [](const auto& i) { return std::string(i.param.name); });

// The game song with the five effects over it, each in a different passage:
// every effect, from the start to the end of its sound, against the music's
// level over the 3 s around it. The effects alone are a second run of the
// same machine without the chip, so the music itself is the first run's.
TEST(EffectLoudnessTest, EveryEffectComesWithinThreeDecibelsOfTheMusic) {
  mkdat::Content content;
  const std::string data = std::string(PILEMAX_SOURCE_DIR) + "/data";
  mkdat::BuildSongs(data, content);
  mkdat::BuildSamples(data, content);
  const char* names[] = {"announce", "row clear", "game over", "four rows", "bonus hit"};
  const std::vector<Effect> effects = {{1, 20.3}, {1, 36.1}, {3, 52.7}, {4, 66.2}, {4, 79.9},
                                       {0, 95.5}, {2, 118.0}, {1, 131.4}, {3, 150.6}};
  const uint32_t ticks = 165 * 50;
  const auto music = Play(content, 2, 5, ticks, true, {});
  const auto alone = Play(content, 2, 5, ticks, false, effects);
  const auto both = Play(content, 2, 5, ticks, true, effects);
  ASSERT_GE(alone.size(), At(160));

  std::printf("effect     at (s)  effect dBFS  music dBFS  difference\n");
  for (const Effect& e : effects) {
    SCOPED_TRACE(names[e.number]);
    // The effect's own span: from its first to its last sample above a
    // hundredth of its peak, looked for within its length after the start
    // (plus the sample player's ring latency).
    const size_t from = At(e.at), to = At(e.at + double(content.samples[e.number].size()) / 8000 + 0.3);
    int peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int(alone[i])));
    ASSERT_GT(peak, 0);
    size_t first = to, last = from;
    for (size_t i = from; i < to; ++i)
      if (std::abs(int(alone[i])) * 100 > peak) first = std::min(first, i), last = i;
    const double effect_db = Db(Rms(alone, first, last + 1));
    const double centre = double(first + last) / 2 / kRate;
    const double music_db = Db(Rms(music, At(centre - 1.5), At(centre + 1.5)));
    std::printf("%-10s %6.1f  %11.1f  %10.1f  %+10.1f\n", names[e.number], e.at, effect_db, music_db,
                effect_db - music_db);
    EXPECT_NEAR(effect_db, music_db, 3.0) << "at " << e.at << " s";
  }
  size_t clamped = 0;
  for (int16_t v : both) clamped += v == 32767 || v == -32768;
  EXPECT_EQ(clamped, 0u) << "music and effects together are clamped";
}

}  // namespace
