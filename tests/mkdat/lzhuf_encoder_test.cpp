// The encoder against the program's decoder: every stream must decode to
// exactly its input, and the encoder must actually find the long matches
// the data file's budgets depend on.
#include "mkdat/lzhuf_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "assets/host_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed, uint32_t alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng() % alphabet);
  return b;
}

// Runs of random lengths and values, like flat areas of a picture.
Bytes Runs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const size_t len = 1 + rng() % 200;
    const uint8_t v = uint8_t(rng() % 16);
    for (size_t k = 0; k < len && b.size() < n; ++k) b.push_back(v);
  }
  return b;
}

// A picture-like grid: a tiled pattern with a gradient and some noise.
Bytes Picture(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t v = uint8_t(((x / 8 + y / 8) & 1) ? 16 + y / 13 : 40 + (x % 11));
      if (rng() % 97 == 0) v = uint8_t(rng());
      b[size_t(y) * size_t(w) + size_t(x)] = v;
    }
  }
  return b;
}

Bytes Text(size_t n) {
  static const char* words[] = {"BLOCK", "ROW", "LEVEL", "PILE", "DROP", "ROTATE", "SCORE",
                                "THE", "A", "OF", "AND", "KEYS", "PLAYER", "WELL", "PIECE"};
  std::mt19937 rng(7);
  std::string s;
  size_t col = 0;
  while (s.size() < n) {
    const std::string w = words[rng() % 15];
    if (col + w.size() > 60) {
      s += "\r\n";
      col = 0;
      if (rng() % 5 == 0) s += "    ";
    }
    s += w + " ";
    col += w.size() + 1;
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

void ExpectRoundTrip(const Bytes& data, const std::string& what) {
  const Bytes packed = mkdat::LzhufEncode(data);
  const auto run = testsupport::HostDecode(packed, int32_t(data.size()));
  ASSERT_GE(run.out.size(), data.size()) << what;
  EXPECT_TRUE(std::equal(data.begin(), data.end(), run.out.begin())) << what;
  // Our streams never end in a match past the end.
  EXPECT_EQ(run.out.size(), data.size()) << what;
  // The decoder needs no more input than the stream holds (plus the bit
  // buffer's read-ahead of at most two bytes, which then reads as zeros).
  EXPECT_LE(run.reads, packed.size() + 2) << what;
}

TEST(LzhufEncoder, EmptyInputGivesEmptyStream) {
  EXPECT_TRUE(mkdat::LzhufEncode({}).empty());
  ExpectRoundTrip({}, "empty");
}

TEST(LzhufEncoder, RoundTripsShortInputs) {
  for (size_t n = 1; n <= 70; ++n) {
    ExpectRoundTrip(RandomBytes(n, uint32_t(n)), "random " + std::to_string(n));
    ExpectRoundTrip(Bytes(n, 0x20), "spaces " + std::to_string(n));
    ExpectRoundTrip(Bytes(n, 0x00), "zeros " + std::to_string(n));
    ExpectRoundTrip(RandomBytes(n, uint32_t(n), 2), "two symbols " + std::to_string(n));
  }
}

TEST(LzhufEncoder, RoundTripsLargeInputs) {
  struct Case {
    std::string name;
    Bytes data;
  };
  const std::vector<Case> cases = {
      {"random 64K", RandomBytes(65535, 1)},
      {"random 4097", RandomBytes(4097, 2)},
      {"zeros 64K", Bytes(65535, 0)},
      {"spaces 64K", Bytes(65535, ' ')},
      {"runs 64K", Runs(65535, 3)},
      {"runs 10000", Runs(10000, 4)},
      {"four colours 30000", RandomBytes(30000, 5, 4)},
      {"picture 320x200", Picture(320, 200, 6)},
      {"picture 176x55", Picture(176, 55, 8)},
      {"text 20000", Text(20000)},
      {"text 60000", Text(60000)},
  };
  for (const auto& c : cases) ExpectRoundTrip(c.data, c.name);
}

TEST(LzhufEncoder, MatchesReachTheWholeWindow) {
  // A block repeated exactly 4,096 bytes later is found at the longest
  // distance the code has (4,095); a repeat 4,097 bytes later is out of
  // reach and must not be used.
  for (size_t gap : {4096u, 4097u, 4095u, 64u, 63u, 1u}) {
    Bytes block = RandomBytes(gap, uint32_t(gap));
    Bytes data = block;
    data.insert(data.end(), block.begin(), block.end());
    data.insert(data.end(), block.begin(), block.end());
    ExpectRoundTrip(data, "repeat at " + std::to_string(gap));
  }
  // Within the window, the repeat costs almost nothing.
  const Bytes block = RandomBytes(4000, 11);
  Bytes twice = block;
  twice.insert(twice.end(), block.begin(), block.end());
  const size_t once = mkdat::LzhufEncode(block).size();
  EXPECT_LT(mkdat::LzhufEncode(twice).size(), once + 4000 / 60 * 4);
}

TEST(LzhufEncoder, CompressesFlatAndTextData) {
  // 64 KB of one value: one literal then matches of 60 at distance 0, each
  // well under two bytes once the tree has adapted.
  EXPECT_LT(mkdat::LzhufEncode(Bytes(65535, 7)).size(), 65535u / 60 * 2);
  // Leading spaces are matched against the ring's initial spaces.
  EXPECT_LT(mkdat::LzhufEncode(Bytes(600, ' ')).size(), 24u);
  const Bytes text = Text(20000);
  EXPECT_LT(mkdat::LzhufEncode(text).size(), text.size() / 3);
  // Random bytes cannot shrink, but must not grow much either.
  EXPECT_LT(mkdat::LzhufEncode(RandomBytes(20000, 9)).size(), 20000u * 102 / 100);
}

TEST(LzhufEncoder, IsDeterministic) {
  const Bytes data = Picture(320, 200, 12);
  EXPECT_EQ(mkdat::LzhufEncode(data), mkdat::LzhufEncode(data));
}

}  // namespace
