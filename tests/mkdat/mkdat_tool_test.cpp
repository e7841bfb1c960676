// The mkdat command: a successful build is silent and writes the file; the
// budget table is printed when asked; bad arguments and a missing data
// directory fail without writing anything.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status;
  std::string out, err;
};

Ran Mkdat(const testsupport::ScratchDir& dir, const std::string& args) {
  const fs::path out = dir.path() / "stdout", err = dir.path() / "stderr";
  const std::string cmd = "'" PILEMAX_BUILD_DIR "/mkdat' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testsupport::ReadText(out), testsupport::ReadText(err)};
}

TEST(MkdatTool, QuietUnlessAskedOrFailing) {
  testsupport::ScratchDir dir;
  const std::string data = std::string("--data '") + PILEMAX_SOURCE_DIR + "/data'";
  const std::string file = (dir.path() / "OUT.DAT").string();

  const Ran quiet = Mkdat(dir, data + " --out '" + file + "'");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(fs::file_size(file), 94976u);

  const Ran table = Mkdat(dir, data + " --out '" + file + "' --table");
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("options_picture"), std::string::npos) << table.out;
  EXPECT_EQ(table.err, "");

  fs::remove(file);
  for (const std::string& bad : {std::string("--out '") + file + "'", data + " --out '" + file + "' --tables",
                                 "--data '" + (dir.path() / "missing").string() + "' --out '" + file + "'"}) {
    SCOPED_TRACE(bad);
    const Ran r = Mkdat(dir, bad);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(file));
  }
}

}  // namespace
