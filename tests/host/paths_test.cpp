// Where the program's directory lives: the executable's directory, the
// user's data directory filled from the installed data file, or --dir; and
// the options block kept when a new data file is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/options.h"
#include "host/paths.h"
#include "pc/pc.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

constexpr size_t kChunkBytes = 94976;

std::vector<uint8_t> DataFile(uint8_t seed) {
  std::vector<uint8_t> bytes(kChunkBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + seed);
  return bytes;
}

// The program's signature, from its own constant (little-endian, as DOS
// stores it), then 16 option bytes.
std::vector<uint8_t> OptionsBlock(uint8_t first) {
  std::vector<uint8_t> b;
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(assets::OptionsSignature >> s));
  for (uint8_t i = 0; i < 16; ++i) b.push_back(uint8_t(first + i));
  return b;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& a, size_t n) { return {a.begin(), a.begin() + long(n)}; }

// A layout of an installed game in a scratch directory: prefix/games (the
// executables), prefix/share/games/pilemax/PILEMAX.DAT, and a home.
struct Installed {
  testsupport::ScratchDir root;
  fs::path exe = root.path() / "prefix" / "games";
  fs::path data = root.path() / "prefix" / "share" / "games" / "pilemax" / "PILEMAX.DAT";
  fs::path home = root.path() / "home";
  fs::path user = home / ".local" / "share" / "pilemax";

  Installed() {
    fs::create_directories(exe);
    fs::create_directories(data.parent_path());
    fs::create_directories(home);
    WriteBytes(data, DataFile(1));
  }
  host::ProgramDirContext Context() const {
    host::ProgramDirContext c;
    c.exe_dir = exe.string();
    c.installed_data = data.string();
    c.home = home.string();
    return c;
  }
  host::ProgramDir Resolve(std::optional<std::string> dir = std::nullopt) const {
    return host::ResolveProgramDir(dir, Context());
  }
};

TEST(ProgramDir, FirstStartCopiesTheInstalledFileSecondStartUsesIt) {
  Installed g;
  const host::ProgramDir first = g.Resolve();
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.path, g.user.string());
  EXPECT_TRUE(first.copied);
  ASSERT_EQ(first.notes.size(), 1u);
  EXPECT_NE(first.notes[0].find("copied"), std::string::npos) << first.notes[0];
  EXPECT_EQ(ReadBytes(g.user / "PILEMAX.DAT"), DataFile(1));
  // Directories made for the user's files are the user's alone.
  struct stat st {};
  ASSERT_EQ(stat(g.user.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(g.user), fs::directory_iterator()), 1);

  // The program's own changes (its options block) survive the next start.
  WriteBytes(g.user / "PILEMAX.DAT", Cat(DataFile(1), OptionsBlock(40)));
  const host::ProgramDir second = g.Resolve();
  EXPECT_EQ(second.path, g.user.string());
  EXPECT_FALSE(second.copied);
  EXPECT_TRUE(second.notes.empty());
  EXPECT_EQ(ReadBytes(g.user / "PILEMAX.DAT"), Cat(DataFile(1), OptionsBlock(40)));
  EXPECT_EQ(ReadBytes(g.data), DataFile(1));  // the installed file is never written
}

TEST(ProgramDir, ANewInstalledFileReplacesTheUsersCopyKeepingItsOptions) {
  struct Case {
    const char* name;
    std::vector<uint8_t> installed, user, expected;
  };
  const std::vector<Case> cases = {
      {"an older copy with options", DataFile(2), Cat(DataFile(1), OptionsBlock(40)), Cat(DataFile(2), OptionsBlock(40))},
      {"an older copy without options", DataFile(2), DataFile(1), DataFile(2)},
      {"an installed file that carries a block of its own", Cat(DataFile(2), OptionsBlock(90)),
       Cat(DataFile(1), OptionsBlock(40)), Cat(DataFile(2), OptionsBlock(40))},
      {"an installed block but none of the user's", Cat(DataFile(2), OptionsBlock(90)), DataFile(1), DataFile(2)},
      {"a truncated copy", DataFile(2), Prefix(DataFile(2), 10), DataFile(2)},
      {"an empty copy", DataFile(2), {}, DataFile(2)},
      {"a copy one byte longer", DataFile(2), Cat(DataFile(2), {0}), DataFile(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installed g;
    WriteBytes(g.data, c.installed);
    fs::create_directories(g.user);
    WriteBytes(g.user / "PILEMAX.DAT", c.user);
    const host::ProgramDir r = g.Resolve();
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.copied);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("replaced"), std::string::npos) << r.notes[0];
    EXPECT_EQ(ReadBytes(g.user / "PILEMAX.DAT"), c.expected);
    EXPECT_EQ(ReadBytes(g.data), c.installed);
    // The replaced copy is stable: the next start leaves it alone.
    EXPECT_FALSE(g.Resolve().copied);
  }
}

TEST(ProgramDir, WhereTheDirectoryIs) {
  {
    SCOPED_TRACE("--dir is taken as it is, nothing is copied");
    Installed g;
    const host::ProgramDir r = g.Resolve("/some/where");
    EXPECT_EQ(r.path, "/some/where");
    EXPECT_TRUE(fs::is_empty(g.home));
  }
  {
    SCOPED_TRACE("a writable executable directory with its data file: a build tree, a portable copy");
    Installed g;
    WriteBytes(g.exe / "PILEMAX.DAT", DataFile(3));
    const host::ProgramDir r = g.Resolve();
    EXPECT_EQ(r.path, g.exe.string());
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(fs::is_empty(g.home));
  }
  {
    SCOPED_TRACE("a directory named PILEMAX.DAT is no data file");
    Installed g;
    fs::create_directories(g.exe / "PILEMAX.DAT");
    EXPECT_EQ(g.Resolve().path, g.user.string());
    EXPECT_EQ(ReadBytes(g.user / "PILEMAX.DAT"), DataFile(1));
  }
  {
    SCOPED_TRACE("an absolute XDG_DATA_HOME is used");
    Installed g;
    host::ProgramDirContext c = g.Context();
    c.xdg_data_home = (g.root.path() / "xdg").string();
    const host::ProgramDir r = host::ResolveProgramDir(std::nullopt, c);
    EXPECT_EQ(r.path, (g.root.path() / "xdg" / "pilemax").string());
    EXPECT_EQ(ReadBytes(g.root.path() / "xdg" / "pilemax" / "PILEMAX.DAT"), DataFile(1));
    EXPECT_TRUE(fs::is_empty(g.home));
  }
  {
    SCOPED_TRACE("a relative XDG_DATA_HOME is ignored, as the XDG rules say");
    Installed g;
    host::ProgramDirContext c = g.Context();
    c.xdg_data_home = "relative/data";
    EXPECT_EQ(host::ResolveProgramDir(std::nullopt, c).path, g.user.string());
  }
  {
    SCOPED_TRACE("nothing installed and no user copy: the executable's directory, as before");
    Installed g;
    fs::remove(g.data);
    const host::ProgramDir r = g.Resolve();
    EXPECT_EQ(r.path, g.exe.string());
    EXPECT_TRUE(fs::is_empty(g.home));
  }
  {
    SCOPED_TRACE("nothing installed but a user copy: it still plays");
    Installed g;
    fs::remove(g.data);
    fs::create_directories(g.user);
    WriteBytes(g.user / "PILEMAX.DAT", DataFile(4));
    EXPECT_EQ(g.Resolve().path, g.user.string());
    EXPECT_EQ(ReadBytes(g.user / "PILEMAX.DAT"), DataFile(4));
  }
}

TEST(ProgramDir, FailuresAreReportedAndTouchNothingInstalled) {
  {
    SCOPED_TRACE("neither HOME nor XDG_DATA_HOME");
    Installed g;
    host::ProgramDirContext c = g.Context();
    c.home.clear();
    const host::ProgramDir r = host::ResolveProgramDir(std::nullopt, c);
    EXPECT_EQ(r.path, "");
    EXPECT_NE(r.error.find("HOME"), std::string::npos) << r.error;
  }
  {
    SCOPED_TRACE("a file stands where the user's directory would be");
    Installed g;
    fs::create_directories(g.user.parent_path());
    WriteBytes(g.user, {1, 2, 3});
    const host::ProgramDir r = g.Resolve();
    EXPECT_EQ(r.path, "");
    EXPECT_NE(r.error.find("cannot create"), std::string::npos) << r.error;
    EXPECT_EQ(ReadBytes(g.user), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadBytes(g.data), DataFile(1));
  }
  {
    SCOPED_TRACE("an installed 'data file' far too large to be one");
    Installed g;
    WriteBytes(g.data, std::vector<uint8_t>(5 << 20, 7));
    const host::ProgramDir r = g.Resolve();
    EXPECT_EQ(r.path, "");
    EXPECT_NE(r.error.find("not a data file"), std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(g.user / "PILEMAX.DAT"));
  }
}

TEST(ProgramDir, TheOptionsBlockIsFoundAsTheProgramFindsIt) {
  // Shorter than a block, a signature not at the block's place, one at it.
  EXPECT_EQ(host::DataFileChunkLength({}), 0u);
  EXPECT_EQ(host::DataFileChunkLength({0x15, 0xCD, 0x5B, 0x07}), 4u);
  EXPECT_EQ(host::DataFileChunkLength(Cat(OptionsBlock(1), {0})), 21u);
  EXPECT_EQ(host::DataFileChunkLength(OptionsBlock(1)), 0u);
  EXPECT_EQ(host::DataFileChunkLength(Cat(DataFile(1), OptionsBlock(1))), kChunkBytes);
  EXPECT_EQ(host::MergeOptionsBlock(DataFile(2), {1, 2, 3}), DataFile(2));

  // The program writes its block into the user's copy; after a new data
  // file is installed and merged, the program reads back the same options.
  testsupport::ScratchDir dir;
  dir.Write("PILEMAX.DAT", DataFile(1));
  auto run = [&](const std::function<void()>& body) {
    testsupport::Run r(dir.Config());
    r.Go([&] {
      pc::dos::ChDir("C:\\PILEMAX");
      body();
    });
  };
  assets::SetDefaultOptions();
  run([] {
    assets::RotateKeys[1] = 44;
    assets::ShowPreview = 0;
    assets::WriteOptions();
  });
  dir.Write("PILEMAX.DAT", host::MergeOptionsBlock(DataFile(2), dir.Read("PILEMAX.DAT")));
  assets::SetDefaultOptions();
  run([] { assets::ReadOptions(); });
  EXPECT_EQ(assets::RotateKeys[1], 44);
  EXPECT_EQ(assets::ShowPreview, 0);
  const std::vector<uint8_t> merged = dir.Read("PILEMAX.DAT");
  EXPECT_EQ(Prefix(merged, kChunkBytes), DataFile(2));
  assets::SetDefaultOptions();
}

}  // namespace
