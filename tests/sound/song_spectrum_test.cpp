// The data file's songs heard through the emulated OPL2: each song is
// compiled from data/music, played by the music player on the 50 Hz tick,
// and rendered by the chip and the mixer; for the lead and the bass channel
// alone, the spectrum over every longer note must peak at the pitch the song
// data give for it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "mkdat/content.h"
#include "mkdat/music/song_format.h"
#include "pc/machine.h"
#include "sound/config.h"
#include "sound/music.h"
#include "sound_support.h"

namespace {

constexpr int kRate = 22050;

struct Block {
  std::vector<uint8_t> bytes;
  size_t order_at = 0;  // the order length byte
  uint8_t Order(size_t k) const { return bytes[order_at + 1 + k]; }
  size_t Len() const { return bytes[order_at]; }
  size_t PatternAt(uint8_t e) const {
    const size_t t = order_at + 1 + Len() + 2 * e;
    return size_t(bytes[t] | bytes[t + 1] << 8);
  }
};

Block ReadBlock(const std::vector<uint8_t>& b, bool first) {
  Block k{b, 0};
  if (first) {
    size_t pos = 1;
    while (b[pos] != 0) pos += 12;
    k.order_at = pos + 1;
  }
  return k;
}

// A note as the song data give it: on `channel`, from tick `start` to `end`.
struct Note {
  int64_t start, end;
  uint8_t note, block;
};

// Walks the order lists the way the player does (part 1, part 2, part 1 from
// `mode` ...) for `patterns` patterns and lists the notes of one channel.
std::vector<Note> NotesOf(const Block& b1, const Block& b2, uint8_t speed, uint8_t mode, int channel,
                          int patterns) {
  std::vector<Note> notes;
  const Block* part[3] = {nullptr, &b1, &b2};
  int cur = 1;
  size_t pos = 0;
  int64_t row = 0;
  auto entry = [&](size_t& p) {
    uint8_t e = part[cur]->Order(p);
    if (e >= 0x80) {
      p = e & 0x7F;
      e = part[cur]->Order(p);
    }
    return e;
  };
  for (int n = 0; n < patterns; ++n) {
    const uint8_t e = entry(pos);
    const size_t at = part[cur]->PatternAt(e);
    for (int r = 0; r < 64; ++r, ++row) {
      const uint8_t* ev = &part[cur]->bytes[at + size_t(r) * 45 + size_t(channel) * 5];
      EXPECT_NE(ev[3], 13) << "the walk does not follow pattern breaks";
      EXPECT_NE(ev[3], 15) << "the walk does not follow speed changes";
      if (ev[0] == 0) continue;
      if (!notes.empty() && notes.back().end < 0) notes.back().end = row * speed;
      if (ev[0] >= 1 && ev[0] <= 12 && ev[3] != 3) notes.push_back({row * speed, -1, ev[0], ev[1]});
    }
    if (++pos >= part[cur]->Len()) {
      cur = 3 - cur;
      pos = cur == 1 ? mode : 0;
    }
  }
  if (!notes.empty() && notes.back().end < 0) notes.back().end = row * speed;
  return notes;
}

// Silences every channel but `keep` in both blocks.
void Solo(Block& b, int keep) {
  std::set<size_t> seen;
  for (size_t k = 0; k < b.Len(); ++k) {
    const uint8_t e = b.Order(k);
    if (e >= 0x80) continue;
    const size_t at = b.PatternAt(e);
    if (!seen.insert(at).second) continue;
    for (size_t r = 0; r < 64; ++r)
      for (size_t c = 0; c < 9; ++c)
        if (int(c) != keep)
          for (size_t i = 0; i < 5; ++i) b.bytes[at + r * 45 + c * 5 + i] = 0;
  }
}

// The magnitude of the Hann-windowed spectrum of x[from, from + n) at f; the
// oscillator turns by complex multiplication instead of a sine per sample.
double Magnitude(const std::vector<int16_t>& x, size_t from, size_t n, double f) {
  static std::vector<double> window;
  if (window.size() != n) {
    window.resize(n);
    for (size_t i = 0; i < n; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
  }
  const double step_re = std::cos(2 * M_PI * f / kRate), step_im = std::sin(2 * M_PI * f / kRate);
  double zr = 1, zi = 0, re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double v = window[i] * x[from + i];
    re += v * zr;
    im += v * zi;
    const double t = zr * step_re - zi * step_im;
    zi = zr * step_im + zi * step_re;
    zr = t;
  }
  return std::sqrt(re * re + im * im);
}

struct Rendered {
  std::vector<int16_t> audio;
  pc::Time first_tick = -1;
};

Rendered Render(const Block& b1, const Block& b2, uint8_t mode, uint32_t ticks) {
  testsupport::SoundRun run(kRate);
  Rendered out;
  run.Go([&] {
    sound::FmEnabled = 1;
    sound::OplPort = 0x388;
    sound::OplReset();
    const pc::Far f1 = testsupport::HeapCopy(b1.bytes), f2 = testsupport::HeapCopy(b2.bytes);
    sound::SongStart(f1, uint16_t(b1.bytes.size()), f2, uint16_t(b2.bytes.size()), mode);
    testsupport::AfterTick = [&] {
      if (out.first_tick < 0) out.first_tick = pc::M().Now();
    };
    testsupport::InstallTestTick();
    testsupport::WaitTicks(ticks);
    testsupport::RemoveTestTick();
  });
  out.audio = std::move(run.host.mono);
  return out;
}

struct SongCase {
  const char* name;
  size_t block;
  uint8_t mode;
  int patterns;
  friend void PrintTo(const SongCase& c, std::ostream* os) { *os << c.name; }
};

class SongSpectrumTest : public ::testing::TestWithParam<SongCase> {};

TEST_P(SongSpectrumTest, LeadAndBassSoundAtTheirNotes) {
  const SongCase& sc = GetParam();
  mkdat::Content content;
  mkdat::BuildSongs(std::string(PILEMAX_SOURCE_DIR) + "/data", content);
  const Block b1 = ReadBlock(content.song_blocks[sc.block], true);
  const Block b2 = ReadBlock(content.song_blocks[sc.block + 1], false);
  const uint8_t speed = b1.bytes[0];
  for (const auto& [channel, what] : std::map<int, const char*>{{0, "lead"}, {2, "bass"}}) {
    SCOPED_TRACE(what);
    const std::vector<Note> notes = NotesOf(b1, b2, speed, sc.mode, channel, sc.patterns);
    Block s1 = b1, s2 = b2;
    Solo(s1, channel);
    Solo(s2, channel);
    const Rendered r = Render(s1, s2, sc.mode, uint32_t(sc.patterns * 64 * speed + 50));
    ASSERT_GE(r.first_tick, 0);
    int checked = 0;
    for (const Note& n : notes) {
      const double f = mkdat::music::NoteFrequency(n.note, n.block);
      // From 40 ms after the key-on to 10 ms before the next event, at most
      // 300 ms, and long enough to tell a semitone apart.
      const double t0 = double(r.first_tick) / pc::kSecond + n.start * 0.02 + 0.04;
      const double t1 = std::min(double(r.first_tick) / pc::kSecond + n.end * 0.02 - 0.01, t0 + 0.3);
      if (t1 - t0 < 0.1) continue;
      const size_t from = size_t(t0 * kRate), len = size_t((t1 - t0) * kRate);
      ASSERT_LE(from + len, r.audio.size());
      // The sum over the first four harmonics: the upper ones tell low bass
      // notes apart where a short window blurs the fundamental.
      auto harmonics = [&](double g) {
        double sum = 0;
        for (int k = 1; k <= 4; ++k) sum += Magnitude(r.audio, from, len, k * g);
        return sum;
      };
      double best = 0, best_f = 0;
      for (double g = 0.97 * f; g <= 1.03 * f; g += 0.002 * f) {
        const double m = harmonics(g);
        if (m > best) best = m, best_f = g;
      }
      const double neighbour = std::max(harmonics(f / 1.0595), harmonics(f * 1.0595));
      EXPECT_NEAR(best_f / f, 1.0, 0.012) << "note at tick " << n.start << " expected " << f << " Hz";
      EXPECT_GT(best, 2 * neighbour) << "note at tick " << n.start << ", " << f << " Hz";
      EXPECT_GT(best / double(len), 50.0) << "note at tick " << n.start << " is too quiet";
      ++checked;
    }
    EXPECT_GE(checked, 40);
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, SongSpectrumTest,
                         ::testing::Values(SongCase{"menu", 0, 4, 6}, SongCase{"game", 2, 5, 9}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
