// The options block at the end of the data file and the digit glyphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "assets/options.h"
#include "pc/pc.h"
#include "support/support.h"

namespace {

constexpr size_t kFreshSize = 94976;

std::vector<uint8_t> FreshDataFile() {
  std::vector<uint8_t> bytes(kFreshSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + 7);
  return bytes;
}

std::vector<uint8_t> Block(std::vector<uint8_t> signature, std::vector<uint8_t> values) {
  signature.insert(signature.end(), values.begin(), values.end());
  return signature;
}

const std::vector<uint8_t> kSignature = {0x15, 0xCD, 0x5B, 0x07};
const std::vector<uint8_t> kStored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 200, 1, 0, 0, 0};

std::vector<uint8_t> CurrentOptions() {
  std::vector<uint8_t> v;
  for (const uint8_t* keys : {assets::RotateKeys, assets::DropKeys, assets::MoveLeftKeys, assets::MoveRightKeys})
    v.insert(v.end(), keys + 1, keys + 4);
  v.insert(v.end(), {assets::RandomRebootEnabled, assets::ShowPreview, assets::TwoPlayerPenalty, assets::RepeatingKeys});
  return v;
}

const std::vector<uint8_t> kDefaults = {19, 92, 92, 33, 97, 97, 32, 94, 94, 34, 95, 95, 0, 1, 1, 1};

pc::RunResult RunWith(const testsupport::ScratchDir& dir, const std::function<void()>& body) {
  testsupport::Run run(dir.Config());
  return run.Go([&] {
    pc::dos::ChDir("C:\\PILEMAX");
    body();
  });
}

TEST(OptionsBlock, AFreshFileKeepsTheDefaultsAndGrowsOnceOnWrite) {
  testsupport::ScratchDir dir;
  dir.Write("PILEMAX.DAT", FreshDataFile());
  assets::SetDefaultOptions();
  std::vector<uint8_t> read_back;
  RunWith(dir, [&] {
    assets::ReadOptions();
    read_back = CurrentOptions();
    assets::WriteOptions();
  });
  EXPECT_EQ(read_back, kDefaults);
  auto file = dir.Read("PILEMAX.DAT");
  ASSERT_EQ(file.size(), kFreshSize + 20);
  EXPECT_EQ(std::vector<uint8_t>(file.end() - 20, file.end()), Block(kSignature, kDefaults));
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + kFreshSize), FreshDataFile());

  // A second visit overwrites the same 20 bytes.
  RunWith(dir, [&] {
    assets::ShowPreview = 0;
    assets::RotateKeys[3] = 57;
    assets::WriteOptions();
  });
  file = dir.Read("PILEMAX.DAT");
  ASSERT_EQ(file.size(), kFreshSize + 20);
  EXPECT_EQ(file[file.size() - 20 + 4 + 2], 57);
  EXPECT_EQ(file[file.size() - 20 + 17], 0);

  assets::SetDefaultOptions();
  RunWith(dir, [] { assets::ReadOptions(); });
  EXPECT_EQ(assets::RotateKeys[3], 57);
  EXPECT_EQ(assets::ShowPreview, 0);
}

TEST(OptionsBlock, StoredValuesAreTakenAsTheyAre) {
  testsupport::ScratchDir dir;
  auto file = FreshDataFile();
  const auto block = Block(kSignature, kStored);
  file.insert(file.end(), block.begin(), block.end());
  dir.Write("PILEMAX.DAT", file);
  assets::SetDefaultOptions();
  RunWith(dir, [] { assets::ReadOptions(); });
  EXPECT_EQ(CurrentOptions(), kStored);
  assets::SetDefaultOptions();
}

TEST(OptionsBlock, AReversedSignatureIsNotRecognised) {
  testsupport::ScratchDir dir;
  auto file = FreshDataFile();
  const auto block = Block({0x07, 0x5B, 0xCD, 0x15}, kStored);
  file.insert(file.end(), block.begin(), block.end());
  dir.Write("PILEMAX.DAT", file);
  assets::SetDefaultOptions();
  std::vector<uint8_t> read_back;
  RunWith(dir, [&] {
    assets::ReadOptions();
    read_back = CurrentOptions();
    assets::WriteOptions();
  });
  EXPECT_EQ(read_back, kDefaults);
  EXPECT_EQ(dir.Read("PILEMAX.DAT").size(), kFreshSize + 40);  // a second block
}

TEST(OptionsBlock, AFileTooShortForABlockGetsOneAppended) {
  testsupport::ScratchDir dir;
  dir.Write("PILEMAX.DAT", {1, 2, 3});
  assets::SetDefaultOptions();
  const pc::RunResult r = RunWith(dir, [] {
    assets::ReadOptions();
    assets::WriteOptions();
  });
  EXPECT_EQ(r.exit_code, 0);
  const auto file = dir.Read("PILEMAX.DAT");
  ASSERT_EQ(file.size(), 23u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 3, file.end()), Block(kSignature, kDefaults));
}

TEST(OptionsBlock, AWriteProtectedDataFileIsARunTimeError) {
  testsupport::ScratchDir dir;
  dir.Write("PILEMAX.DAT", FreshDataFile());
  std::filesystem::permissions(dir / "PILEMAX.DAT", std::filesystem::perms::owner_read);
  static uint16_t code = 0;
  static bool error_set = false;
  code = 0;
  testsupport::Run run(dir.Config());
  run.Go([] {
    pc::dos::ChDir("C:\\PILEMAX");
    pc::ExitProc() = [] {
      code = pc::ExitCode();
      error_set = !pc::ErrorAddr().IsNull();
      pc::ErrorAddr() = pc::Far{};
      pc::ExitCode() = 0;
    };
    assets::ReadOptions();
  });
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(error_set);
}

TEST(DigitGlyphs, ReadFromTheirPlace) {
  testsupport::ScratchDir dir;
  const auto file = FreshDataFile();
  dir.Write("PILEMAX.DAT", file);
  RunWith(dir, [] { assets::ReadDigitGlyphs(); });
  EXPECT_EQ(std::vector<uint8_t>(assets::DigitGlyphs, assets::DigitGlyphs + 605),
            std::vector<uint8_t>(file.begin() + 37168, file.begin() + 37168 + 605));
}

}  // namespace
