// The LZHUF decoder's own edge cases: nothing asked, matches into the
// initial spaces, the overshoot of a final match, input that runs out, and
// arbitrary bytes (which must decode to something, inside the tables).
#include "assets/lzhuf.h"

#include <gtest/gtest.h>

#include <random>

#include "assets/emulated_pc.h"
#include "assets/host_decode.h"
#include "mkdat/lzhuf_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mkdat::LzhufToken;
using testsupport::HostDecode;

TEST(LzhufDecoder, PositionTablesFollowTheDistanceCode) {
  // Code lengths 3..8 cover 32, 16, 8, 4, 2, 1 byte values per distance
  // group; the groups count up from 0 to 63 without a gap.
  const struct {
    int first, last, bits, first_group, per_group;
  } bands[] = {{0, 31, 3, 0, 32},     {32, 79, 4, 1, 16},   {80, 143, 5, 4, 8},
               {144, 191, 6, 12, 4},  {192, 239, 7, 24, 2}, {240, 255, 8, 48, 1}};
  for (const auto& b : bands) {
    for (int i = b.first; i <= b.last; ++i) {
      EXPECT_EQ(assets::PositionCodeLength[size_t(i)], b.bits) << i;
      EXPECT_EQ(assets::PositionHighBits[size_t(i)], b.first_group + (i - b.first) / b.per_group) << i;
    }
  }
}

TEST(LzhufDecoder, ZeroLengthReadsAndWritesNothing) {
  const auto run = HostDecode({1, 2, 3}, 0);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.reads, 0u);
  const auto negative = HostDecode({1, 2, 3}, -5);
  EXPECT_TRUE(negative.out.empty());
  EXPECT_EQ(negative.reads, 0u);
}

TEST(LzhufDecoder, FirstMatchAtDistanceZeroCopiesTheInitialSpaces) {
  const Bytes stream = mkdat::LzhufEncodeTokens({LzhufToken{3, 0, 0}});
  const auto run = HostDecode(stream, 3);
  EXPECT_EQ(run.out, Bytes(3, ' '));
  // Deep into the initial spaces: 4,035 bytes back is ring position 0.
  const Bytes far = mkdat::LzhufEncodeTokens({LzhufToken{0, 0, 'X'}, LzhufToken{5, 4035, 0}});
  EXPECT_EQ(HostDecode(far, 6).out, (Bytes{'X', ' ', ' ', ' ', ' ', ' '}));
}

TEST(LzhufDecoder, OverlappingMatchRepeatsTheLastByte) {
  const Bytes stream = mkdat::LzhufEncodeTokens({LzhufToken{0, 0, 'a'}, LzhufToken{0, 0, 'b'}, LzhufToken{7, 1, 0}});
  EXPECT_EQ(HostDecode(stream, 9).out, Bytes({'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a'}));
}

TEST(LzhufDecoder, FinalMatchPassesTheRequestedLength) {
  // One literal and a 60-byte match, with 10 bytes asked: all 61 bytes are
  // handed to the write callback.
  const Bytes stream = mkdat::LzhufEncodeTokens({LzhufToken{0, 0, 'Q'}, LzhufToken{60, 0, 0}});
  const auto run = HostDecode(stream, 10);
  EXPECT_EQ(run.out, Bytes(61, 'Q'));
}

TEST(LzhufDecoder, ExhaustedInputDecodesAsZeroBits) {
  // Bytes that are not delivered read as 0, so a stream cut short decodes
  // exactly as if zero bytes followed it.
  const Bytes stream = mkdat::LzhufEncodeTokens({{0, 0, 'P'}, {0, 0, 'I'}, {0, 0, 'L'}, {0, 0, 'E'}});
  Bytes padded = stream;
  padded.resize(stream.size() + 4000, 0);
  const auto cut = HostDecode(stream, 3000);
  const auto full = HostDecode(padded, 3000);
  ASSERT_GE(cut.out.size(), 3000u);
  EXPECT_EQ(cut.out, full.out);
  EXPECT_EQ(cut.delivered, stream.size());
  EXPECT_GT(cut.reads, cut.delivered);
  EXPECT_EQ(Bytes(cut.out.begin(), cut.out.begin() + 4), (Bytes{'P', 'I', 'L', 'E'}));
  // Nothing at all to read still ends.
  EXPECT_GE(HostDecode({}, 70000).out.size(), 70000u);
}

TEST(LzhufDecoder, ArbitraryBytesDecodeInsideTheTables) {
  // Random input, all-ones input and input that drives long match chains:
  // the decode ends with the count reached, inside its exact-size tables.
  std::mt19937 rng(77);
  for (int round = 0; round < 40; ++round) {
    Bytes in(rng() % 9000);
    for (auto& b : in) b = uint8_t(rng());
    const int32_t len = int32_t(rng() % 70000);
    const auto run = HostDecode(in, len);
    EXPECT_GE(run.out.size(), size_t(len));
    EXPECT_LE(run.out.size(), size_t(len) + 59);
  }
  const auto ones = HostDecode(Bytes(20000, 0xFF), 100000);
  EXPECT_GE(ones.out.size(), 100000u);
  EXPECT_LE(ones.out.size(), 100000u + 59);
}

TEST(LzhufDecoder, WorkAreasComeFromTheHeapForOneCall) {
  // 4,155 + 1,256 + 1,882 + 1,254 bytes are in use while the decoder runs
  // and returned when it ends.
  testsupport::EmulatedPc pc;
  static uint32_t before, during;
  static Bytes in, out;
  in = mkdat::LzhufEncode(Bytes(500, 'k'));
  out.clear();
  const auto end = pc.Run([] {
    before = pc::HeapInUse();
    static size_t pos;
    pos = 0;
    assets::LzhufDecode(
        500,
        [](uint8_t* b, uint16_t, uint16_t& done) {
          done = pos < in.size() ? 1 : 0;
          if (done) *b = in[pos++];
        },
        [](uint8_t* b, uint16_t n, uint16_t& done) {
          during = pc::HeapInUse();
          out.insert(out.end(), b, b + n);
          done = n;
        });
  });
  EXPECT_FALSE(end.run_error);
  EXPECT_EQ(end.heap_in_use, before);
  EXPECT_GE(during - before, 4155u + 1256 + 1882 + 1254);
  EXPECT_LE(during - before, 4155u + 1256 + 1882 + 1254 + 4 * 8);
  EXPECT_EQ(out, Bytes(500, 'k'));
}

TEST(LzhufDecoder, WorkAreasThatDoNotFitEndTheProgram) {
  testsupport::EmulatedPc pc;
  pc.Config().heap_kb = 8;  // less than the decoder's 8.4 KB
  const auto end = pc.Run([] {
    assets::LzhufDecode(
        10, [](uint8_t*, uint16_t, uint16_t& done) { done = 0; }, [](uint8_t*, uint16_t, uint16_t&) {});
  });
  EXPECT_TRUE(end.run_error);
  EXPECT_EQ(end.code, 203);
}

}  // namespace
