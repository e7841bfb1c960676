#include "mkdat/chunks.h"

#include <gtest/gtest.h>

#include "assets/host_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;

mkdat::Picture MakePicture(uint16_t w, uint16_t h, bool sixteen) {
  mkdat::Picture p;
  p.width = w;
  p.height = h;
  p.sixteen_colour = sixteen;
  for (int i = 0; i < w * h; ++i) p.pixels.push_back(uint8_t(sixteen ? (i * 7) % 16 : (i * 31) % 256));
  for (int i = 0; i < 768; ++i) p.palette[size_t(i)] = uint8_t(i % 64);
  return p;
}

TEST(Chunks, SixteenColourImagePacksTwoPixelsPerByteLowNibbleFirst) {
  mkdat::Picture p = MakePicture(3, 1, true);
  p.pixels = {1, 2, 3};
  const Bytes img = mkdat::EncodeImage(p);
  ASSERT_EQ(img.size(), mkdat::kImg016Header + 2);
  EXPECT_EQ(std::string(img.begin(), img.begin() + 6), "IMG016");
  EXPECT_TRUE(std::equal(img.begin() + 6, img.begin() + 54, p.palette.begin()));
  EXPECT_EQ(img[54], 3);  // width
  EXPECT_EQ(img[55], 0);
  EXPECT_EQ(img[56], 1);  // height
  EXPECT_EQ(img[57], 0);
  EXPECT_EQ(img[58], 0x21);
  EXPECT_EQ(img[59], 0x03);
}

TEST(Chunks, TwoHundredFiftySixColourImageLayout) {
  const mkdat::Picture p = MakePicture(320, 200, false);
  const Bytes img = mkdat::EncodeImage(p);
  ASSERT_EQ(img.size(), mkdat::kImg256Header + 64000);
  EXPECT_EQ(std::string(img.begin(), img.begin() + 6), "IMG256");
  EXPECT_TRUE(std::equal(img.begin() + 6, img.begin() + 774, p.palette.begin()));
  EXPECT_EQ(img[774] | (img[775] << 8), 320);
  EXPECT_EQ(img[776] | (img[777] << 8), 200);
  EXPECT_TRUE(std::equal(img.begin() + 778, img.end(), p.pixels.begin()));
}

TEST(Chunks, ImageWithWrongPixelCountIsRefused) {
  mkdat::Picture p = MakePicture(4, 4, false);
  p.pixels.pop_back();
  EXPECT_THROW(mkdat::EncodeImage(p), std::invalid_argument);
}

TEST(Chunks, PackedChunkEndsWithUnpackedLengthAndDecodes) {
  const Bytes img = mkdat::EncodeImage(MakePicture(100, 37, true));
  const Bytes packed = mkdat::PackChunk(img);
  ASSERT_GE(packed.size(), 4u);
  const size_t n = packed.size();
  const uint32_t len = packed[n - 4] | (packed[n - 3] << 8) | (packed[n - 2] << 16) | (uint32_t(packed[n - 1]) << 24);
  EXPECT_EQ(len, img.size());
  const auto run = testsupport::HostDecode(Bytes(packed.begin(), packed.end() - 4), int32_t(len));
  EXPECT_EQ(run.out, img);
  EXPECT_EQ(mkdat::PackChunk({}), Bytes(4, 0));
}

TEST(Chunks, LineEndsBecomeCrLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"A\nB\n", "A\r\nB\r\n"},
      {"A\r\nB\r\n", "A\r\nB\r\n"},
      {"A\rB", "A\r\nB"},
      {"A\n\nB", "A\r\n\r\nB"},
      {"\r\n\r\r\n\n", "\r\n\r\n\r\n\r\n"},
      {"NO END", "NO END"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mkdat::ToCrLf(in), want) << in;
}

}  // namespace
