// DOS services: names and paths inside the mounted directory, file calls,
// drives and directories, environment, clock, and INT 21h with registers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/pilemax_machine.h"
#include "pc/machine.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"
#include "pc/pc.h"

namespace fs = std::filesystem;
using pc::Dos;

namespace {

using testsupport::ReadText;
using testsupport::WriteText;

// A host tree: <root>/mount is the program's directory C:\PILEMAX (and the
// start directory), and
// <root>/secret.txt lies beside it, where no DOS path may reach.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    mount = root / "mount";
    fs::create_directory(mount);
    WriteText(root / "secret.txt", "SECRET");
    WriteText(mount / "PILEMAX.DAT", "data-file");
    WriteText(mount / "pilemax.cfg", "config");
    WriteText(mount / "ReadMe.Txt", "readme");
    WriteText(mount / "longfilename.txt", "long");
    WriteText(mount / "ro.dat", "read-only");
    ::chmod((mount / "ro.dat").c_str(), 0444);
    fs::create_symlink("../secret.txt", mount / "link.dat");
    fs::create_symlink("../secret.txt", mount / "EVIL.DAT");
    fs::create_directory(mount / "sub");
    WriteText(mount / "sub" / "inner.dat", "inner");
    cfg.mount_dir = mount.string();
    cfg.start_dir = "C:\\PILEMAX";  // most tests name files relative to it
  }
  pc::RunResult Run(std::function<void()> body) {
    pc::Machine m(cfg, host);
    return m.Run(std::move(body));
  }

  testsupport::ScratchDir scratch;
  fs::path root, mount;
  pc::MachineConfig cfg = host::PilemaxMachineConfig();
  testsupport::TestHost host;
};

// Opens `name` for reading and returns its whole contents, or "#<error>".
std::string Slurp(std::string_view name) {
  uint16_t h = 0;
  if (const uint16_t e = pc::dos::Open(name, pc::dos::kRead, h); e != 0) return "#" + std::to_string(e);
  std::string s(256, '\0');
  uint16_t got = 0;
  pc::dos::Read(h, s.data(), uint16_t(s.size()), got);
  pc::dos::Close(h);
  s.resize(got);
  return s;
}

TEST_F(DosTest, NamesMatchHostFilesWithoutRegardToCase) {
  Run([] {
    EXPECT_EQ(Slurp("pilemax.dat"), "data-file");
    EXPECT_EQ(Slurp("C:\\PILEMAX\\PILEMAX.CFG"), "config");
    EXPECT_EQ(Slurp("\\pilemax\\readme.TXT"), "readme");
    // A name longer than 8.3 is cut as DOS cuts it; the host's long name
    // is not visible under any name.
    EXPECT_EQ(Slurp("C:\\PILEMAX\\longfilename.txt"), "#2");
    EXPECT_EQ(Slurp("C:\\PILEMAX\\LONGFILE.TXT"), "#2");
    EXPECT_EQ(Slurp("C:\\PILEMAX\\PILEMAX.DATA"), "data-file");
    EXPECT_EQ(Slurp("C:\\PILEMAX\\PILE*.DAT"), "#2");
  });
}

TEST_F(DosTest, NoPathReachesOutsideTheMountedDirectory) {
  const std::string secret_abs = (root / "secret.txt").string();
  const std::string secret_rel = "../secret.txt";
  Run([&] {
    ASSERT_EQ(pc::dos::ChDir("C:\\PILEMAX"), 0);
    const struct {
      std::string path;
      uint16_t error;
    } cases[] = {
        {"..\\..\\secret.txt", Dos::kPathNotFound},  // nothing lies above the root
        {"..\\..\\etc\\passwd", Dos::kPathNotFound},
        {"..\\secret.txt", Dos::kFileNotFound},      // the root holds no files
        {secret_rel, Dos::kFileNotFound},
        {secret_abs, Dos::kPathNotFound},            // a host path is a DOS path from the root
        {"C:" + secret_abs, Dos::kPathNotFound},
        {"link.dat", Dos::kFileNotFound},            // symbolic links are refused
        {"EVIL.DAT", Dos::kFileNotFound},
        {"sub\\inner.dat", Dos::kPathNotFound},      // host subdirectories are invisible
        {"A:\\PILEMAX.DAT", Dos::kPathNotFound},     // no drive A:
        {"C:\\PILEMAX\\\\PILEMAX.DAT", Dos::kPathNotFound},
        {"", Dos::kPathNotFound},
    };
    for (const auto& c : cases) {
      uint16_t h = 0, attr = 0;
      EXPECT_EQ(pc::dos::Open(c.path, pc::dos::kReadWrite, h), c.error) << c.path;
      EXPECT_EQ(pc::dos::GetAttributes(c.path, attr), c.error) << c.path;
    }
    // Writing through the same paths creates nothing outside either.
    uint16_t h = 0;
    EXPECT_EQ(pc::dos::Create("..\\..\\secret.txt", 0, h), Dos::kPathNotFound);
    EXPECT_EQ(pc::dos::Create("..\\secret.txt", 0, h), Dos::kAccessDenied);
    EXPECT_EQ(pc::dos::Create("EVIL.DAT", 0, h), Dos::kAccessDenied);  // an invisible entry is never replaced
    EXPECT_EQ(pc::dos::Delete("link.dat"), Dos::kFileNotFound);
    EXPECT_EQ(pc::dos::Rename("PILEMAX.CFG", "..\\SECRET.TXT"), Dos::kAccessDenied);
    // Dots that stay inside resolve normally.
    EXPECT_EQ(Slurp(".\\..\\PILEMAX\\.\\pilemax.dat"), "data-file");
    EXPECT_EQ(Slurp("c:/pilemax/PILEMAX.DAT"), "data-file");
  });
  EXPECT_EQ(ReadText(root / "secret.txt"), "SECRET");
  EXPECT_TRUE(fs::is_symlink(mount / "EVIL.DAT"));
  EXPECT_EQ(ReadText(mount / "pilemax.cfg"), "config");
  EXPECT_FALSE(fs::exists(root / "SECRET.TXT"));
}

TEST_F(DosTest, ReadOnlyFileOpensOnlyForReading) {
  Run([] {
    uint16_t h = 0, attr = 0;
    EXPECT_EQ(pc::dos::Open("ro.dat", pc::dos::kReadWrite, h), Dos::kAccessDenied);
    EXPECT_EQ(pc::dos::Open("ro.dat", pc::dos::kWrite, h), Dos::kAccessDenied);
    EXPECT_EQ(pc::dos::Create("ro.dat", 0, h), Dos::kAccessDenied);
    EXPECT_EQ(pc::dos::Delete("ro.dat"), Dos::kAccessDenied);
    EXPECT_EQ(pc::dos::GetAttributes("ro.dat", attr), 0);
    EXPECT_EQ(attr, 0x21);
    EXPECT_EQ(pc::dos::GetAttributes("PILEMAX.DAT", attr), 0);
    EXPECT_EQ(attr, 0x20);
    EXPECT_EQ(pc::dos::GetAttributes("C:\\PILEMAX", attr), 0);
    EXPECT_EQ(attr, 0x10);
    EXPECT_EQ(Slurp("ro.dat"), "read-only");
    // An invalid access code is refused as such.
    EXPECT_EQ(pc::dos::Open("PILEMAX.DAT", 3, h), Dos::kInvalidAccess);
  });
  EXPECT_EQ(ReadText(mount / "ro.dat"), "read-only");
}

TEST_F(DosTest, CreateWriteSeekAndTruncate) {
  Run([] {
    uint16_t h = 0, n = 0;
    uint32_t pos = 0;
    ASSERT_EQ(pc::dos::Create("new.dat", 0, h), 0);
    EXPECT_GE(h, Dos::kStdHandles);
    ASSERT_EQ(pc::dos::Write(h, "0123456789", 10, n), 0);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(pc::dos::Seek(h, pc::dos::kFromEnd, 0, pos), 0);
    EXPECT_EQ(pos, 10u);
    EXPECT_EQ(pc::dos::Seek(h, pc::dos::kFromStart, 6, pos), 0);
    EXPECT_EQ(pc::dos::Write(h, "", 0, n), 0);  // a write of nothing cuts the file here
    EXPECT_EQ(pc::dos::Seek(h, pc::dos::kFromEnd, 0, pos), 0);
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(pc::dos::Seek(h, pc::dos::kFromCurrent, -4, pos), 0);
    EXPECT_EQ(pos, 2u);
    char buf[8] = {};
    EXPECT_EQ(pc::dos::Read(h, buf, 8, n), 0);
    EXPECT_EQ(std::string(buf, n), "2345");
    // Before the start the pointer wraps; nothing is read there.
    EXPECT_EQ(pc::dos::Seek(h, pc::dos::kFromEnd, -20, pos), 0);
    EXPECT_EQ(pos, 0xFFFFFFF2u);
    EXPECT_EQ(pc::dos::Read(h, buf, 8, n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pc::dos::Seek(h, 3, 0, pos), Dos::kInvalidFunction);
    EXPECT_EQ(pc::dos::Close(h), 0);
    EXPECT_EQ(pc::dos::Close(h), Dos::kInvalidHandle);
    EXPECT_EQ(pc::dos::Read(h, buf, 1, n), Dos::kInvalidHandle);

    // Access modes are enforced per handle.
    ASSERT_EQ(pc::dos::Open("new.dat", pc::dos::kRead, h), 0);
    EXPECT_EQ(pc::dos::Write(h, "x", 1, n), Dos::kAccessDenied);
    pc::dos::Close(h);
    ASSERT_EQ(pc::dos::Open("new.dat", pc::dos::kWrite, h), 0);
    EXPECT_EQ(pc::dos::Read(h, buf, 1, n), Dos::kAccessDenied);
    pc::dos::Close(h);

    // Creating an existing file truncates it (and keeps its host name).
    ASSERT_EQ(pc::dos::Create("pilemax.cfg", 0, h), 0);
    pc::dos::Close(h);
    // Files are created only in the program's directory.
    EXPECT_EQ(pc::dos::Create("C:\\ROOT.DAT", 0, h), Dos::kAccessDenied);
    EXPECT_EQ(pc::dos::Create("C:\\PILEMAX", 0, h), Dos::kAccessDenied);
    EXPECT_EQ(pc::dos::Create("NODIR\\X.DAT", 0, h), Dos::kPathNotFound);
  });
  EXPECT_EQ(ReadText(mount / "NEW.DAT"), "012345");  // stored in capitals, as DOS stores names
  EXPECT_EQ(fs::file_size(mount / "pilemax.cfg"), 0u);
  EXPECT_FALSE(fs::exists(mount / "PILEMAX.CFG"));
  EXPECT_FALSE(fs::exists(root / "ROOT.DAT"));
}

TEST_F(DosTest, FifteenHandlesAtMost) {
  Run([] {
    uint16_t h = 0;
    std::vector<uint16_t> open;
    for (int i = 0; i < 15; ++i) {
      ASSERT_EQ(pc::dos::Open("PILEMAX.DAT", pc::dos::kRead, h), 0) << i;
      open.push_back(h);
    }
    EXPECT_EQ(pc::dos::Open("PILEMAX.DAT", pc::dos::kRead, h), Dos::kTooManyOpenFiles);
    EXPECT_EQ(pc::dos::Create("MORE.DAT", 0, h), Dos::kTooManyOpenFiles);
    pc::dos::Close(open[3]);
    EXPECT_EQ(pc::dos::Open("PILEMAX.DAT", pc::dos::kRead, h), 0);
    EXPECT_EQ(h, open[3]);  // the lowest free handle is reused
  });
}

TEST_F(DosTest, WriteNewThenReplace) {
  WriteText(mount / "SCORES.HSC", "old");
  Run([] {
    uint16_t h = 0, n = 0;
    ASSERT_EQ(pc::dos::Create("scores.new", 0, h), 0);
    pc::dos::Write(h, "new", 3, n);
    // Neither an open file nor a taken name can be renamed over.
    EXPECT_EQ(pc::dos::Rename("scores.new", "scores.tmp"), Dos::kAccessDenied);
    EXPECT_EQ(pc::dos::Delete("scores.new"), Dos::kAccessDenied);
    pc::dos::Close(h);
    EXPECT_EQ(pc::dos::Rename("scores.new", "SCORES.HSC"), Dos::kAccessDenied);
    EXPECT_EQ(pc::dos::Delete("scores.hsc"), 0);
    EXPECT_EQ(pc::dos::Delete("scores.hsc"), Dos::kFileNotFound);
    EXPECT_EQ(pc::dos::Rename("scores.new", "scores.hsc"), 0);
    EXPECT_EQ(Slurp("SCORES.HSC"), "new");
    EXPECT_EQ(pc::dos::Rename("missing.dat", "x.dat"), Dos::kFileNotFound);
    EXPECT_EQ(pc::dos::Rename("scores.hsc", "sub\\x.dat"), Dos::kPathNotFound);
  });
  EXPECT_EQ(ReadText(mount / "SCORES.HSC"), "new");
  EXPECT_FALSE(fs::exists(mount / "SCORES.NEW"));
}

TEST_F(DosTest, DrivesAndCurrentDirectories) {
  cfg.start_dir = "C:\\";
  Run([] {
    std::string dir = "?";
    EXPECT_EQ(pc::dos::GetDrive(), 2);
    EXPECT_EQ(pc::dos::GetCurrentDir(0, dir), 0);
    EXPECT_EQ(dir, "");
    EXPECT_EQ(pc::dos::SetDrive(0), 5);  // A: is not there: the drive stays
    EXPECT_EQ(pc::dos::GetDrive(), 2);
    EXPECT_EQ(pc::dos::GetCurrentDir(1, dir), Dos::kInvalidDrive);
    EXPECT_EQ(pc::dos::ChDir("A:\\"), Dos::kPathNotFound);

    EXPECT_EQ(pc::dos::ChDir("pilemax"), 0);
    EXPECT_EQ(pc::dos::GetCurrentDir(3, dir), 0);
    EXPECT_EQ(dir, "PILEMAX");
    EXPECT_EQ(Slurp("PILEMAX.DAT"), "data-file");
    EXPECT_EQ(pc::dos::ChDir("NOWHERE"), Dos::kPathNotFound);
    EXPECT_EQ(pc::dos::ChDir("PILEMAX.DAT"), Dos::kPathNotFound);
    EXPECT_EQ(pc::dos::ChDir("sub"), Dos::kPathNotFound);
    EXPECT_EQ(pc::dos::ChDir("C:"), 0);  // the drive's current directory: no change
    EXPECT_EQ(pc::dos::GetCurrentDir(0, dir), 0);
    EXPECT_EQ(dir, "PILEMAX");
    EXPECT_EQ(pc::dos::ChDir(".."), 0);
    EXPECT_EQ(pc::dos::GetCurrentDir(0, dir), 0);
    EXPECT_EQ(dir, "");
    EXPECT_EQ(pc::dos::ChDir(".."), Dos::kPathNotFound);
    EXPECT_EQ(pc::dos::ProgramPath(), "C:\\PILEMAX\\PILEMAX.EXE");
  });

  cfg.start_dir = "C:\\PILEMAX";
  Run([] {
    std::string dir;
    pc::dos::GetCurrentDir(0, dir);
    EXPECT_EQ(dir, "PILEMAX");
  });
}

TEST_F(DosTest, ProgramInTheRootDirectory) {
  cfg.program_dir = "C:\\";
  Run([] {
    EXPECT_EQ(pc::dos::ProgramPath(), "C:\\PILEMAX.EXE");
    EXPECT_EQ(Slurp("PILEMAX.DAT"), "data-file");
    EXPECT_EQ(Slurp("C:\\PILEMAX\\PILEMAX.DAT"), "#3");
    EXPECT_EQ(pc::dos::ChDir("C:\\.."), Dos::kPathNotFound);
  });
}

TEST_F(DosTest, EnvironmentAndStandardOutput) {
  cfg.env = {{"BLASTER", "A220 I7 D1"}, {"Path", "C:\\DOS"}};
  Run([] {
    EXPECT_EQ(pc::dos::GetEnv("blaster"), "A220 I7 D1");
    EXPECT_EQ(pc::dos::GetEnv("PATH"), "C:\\DOS");
    EXPECT_EQ(pc::dos::GetEnv("COMSPEC"), "");
    uint16_t n = 0;
    EXPECT_EQ(pc::dos::Write(1, "to stdout", 9, n), 0);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(pc::dos::Write(4, "to the printer", 14, n), 0);  // PRN swallows it
  });
  EXPECT_EQ(host.out, "to stdout");
}

TEST_F(DosTest, TimeOfDayFollowsTheClockAndTheDateFollowsMidnight) {
  cfg.clock_seconds = 23 * 3600 + 59 * 60 + 58;
  Run([] {
    uint8_t h = 0, m = 0, s = 0, cs = 0, mo = 0, d = 0, wd = 0;
    uint16_t y = 0;
    pc::dos::GetTime(h, m, s, cs);
    EXPECT_EQ(std::vector<int>({h, m, s, cs}), std::vector<int>({23, 59, 58, 0}));
    pc::dos::GetDate(y, mo, d, wd);
    EXPECT_EQ(std::vector<int>({y, mo, d, wd}), std::vector<int>({1995, 10, 13, 5}));  // a Friday

    pc::M().sched.RunUntil(pc::M().Now() + 2 * pc::kSecond + 470 * pc::kMillisecond);
    pc::dos::GetTime(h, m, s, cs);
    EXPECT_EQ(std::vector<int>({h, m, s, cs}), std::vector<int>({0, 0, 0, 47}));
    pc::dos::GetDate(y, mo, d, wd);
    EXPECT_EQ(std::vector<int>({y, mo, d, wd}), std::vector<int>({1995, 10, 14, 6}));
  });

  // A clock set past one day counts whole days from the boot date.
  cfg.clock_seconds = 19 * 86400 + 5;
  Run([] {
    uint8_t mo = 0, d = 0, wd = 0;
    uint16_t y = 0;
    pc::dos::GetDate(y, mo, d, wd);
    EXPECT_EQ(std::vector<int>({y, mo, d, wd}), std::vector<int>({1995, 11, 1, 3}));
  });
}

// The same services through INT 21h, with names and buffers in emulated
// memory and errors in AX with the carry set.
TEST_F(DosTest, Int21WithRegisters) {
  Run([] {
    uint8_t* name = pc::DataAlloc(64);
    uint8_t* buf = pc::DataAlloc(64);
    const pc::Far fname = pc::FarOf(name), fbuf = pc::FarOf(buf);
    std::strcpy(reinterpret_cast<char*>(name), "C:\\PILEMAX\\PILEMAX.DAT");

    pc::Registers r;
    r.ax = 0x3D02;
    r.ds = fname.seg;
    r.dx = fname.off;
    pc::MsDos(r);
    ASSERT_FALSE(r.Carry());
    const uint16_t h = r.ax;

    r = {};
    r.ah() = 0x3F;
    r.bx = h;
    r.cx = 4;
    r.ds = fbuf.seg;
    r.dx = fbuf.off;
    pc::MsDos(r);
    EXPECT_FALSE(r.Carry());
    EXPECT_EQ(r.ax, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "data");

    r = {};
    r.ax = 0x4202;
    r.bx = h;
    pc::MsDos(r);
    EXPECT_EQ((uint32_t(r.dx) << 16) | r.ax, 9u);

    r = {};
    r.ah() = 0x3E;
    r.bx = h;
    pc::MsDos(r);
    EXPECT_FALSE(r.Carry());
    pc::MsDos(r);  // closed already
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, Dos::kInvalidHandle);

    std::strcpy(reinterpret_cast<char*>(name), "MISSING.DAT");
    r = {};
    r.ax = 0x4300;
    r.ds = fname.seg;
    r.dx = fname.off;
    pc::MsDos(r);
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, Dos::kFileNotFound);

    std::strcpy(reinterpret_cast<char*>(name), "..\\pilemax\\.");
    r.ah() = 0x3B;
    pc::MsDos(r);
    EXPECT_FALSE(r.Carry());
    r = {};
    r.ah() = 0x47;
    r.dl() = 0;
    r.ds = fbuf.seg;
    r.si = fbuf.off;
    pc::MsDos(r);
    EXPECT_FALSE(r.Carry());
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "PILEMAX");
  });
}

TEST_F(DosTest, ProgramEndThroughInt21) {
  const pc::RunResult res = Run([] {
    pc::Registers r;
    r.ax = 0x4C07;
    pc::MsDos(r);
    ADD_FAILURE() << "function 4Ch returned";
  });
  EXPECT_EQ(res.end, pc::RunResult::End::kExit);
  EXPECT_EQ(res.exit_code, 7);
}

TEST(DosNames, CanonicalForms) {
  const struct {
    const char* in;
    bool lenient;
    const char* out;  // nullptr: not a valid name
  } cases[] = {
      {"pilemax.dat", false, "PILEMAX.DAT"}, {"ReadMe.Txt", false, "README.TXT"},
      {"NOEXT", false, "NOEXT"},             {"longfilename.txt", false, nullptr},
      {"a.b.c", false, nullptr},             {".hidden", false, nullptr},
      {"name.", false, nullptr},             {"sp ace.txt", false, nullptr},
      {"w*ld.txt", false, nullptr},          {"a.tx?", false, nullptr},
      {"longfilename.text", true, "LONGFILE.TEX"}, {"name.", true, "NAME"},
      {"a.b.c", true, nullptr},              {"~$x-1_@.{}!", false, "~$X-1_@.{}!"},
  };
  for (const auto& c : cases) {
    std::string out;
    const bool ok = Dos::Canonical83(c.in, c.lenient, out);
    EXPECT_EQ(ok, c.out != nullptr) << c.in;
    if (ok && c.out) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

}  // namespace
