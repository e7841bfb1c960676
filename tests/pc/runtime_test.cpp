// The run-time library: the heap, typed files with their I/O errors, the
// exit chain after a run-time error, and standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/pilemax_machine.h"
#include "pc/machine.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"
#include "pc/pc.h"

namespace fs = std::filesystem;

namespace {

// What the exit procedure saw.
struct ExitSeen {
  bool ran = false;
  uint16_t code = 0;
  pc::Far addr{};
  bool clear = false;  // behave like the program's exit hook: end quietly with 0
} g_exit;

void RecordExit() {
  g_exit.ran = true;
  g_exit.code = pc::ExitCode();
  g_exit.addr = pc::ErrorAddr();
  if (g_exit.clear) {
    pc::ErrorAddr() = pc::Far{};
    pc::ExitCode() = 0;
  }
}

using testsupport::ReadText;
using testsupport::WriteText;

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mount = scratch.path();
    WriteText(mount / "TEN.DAT", "0123456789");
    WriteText(mount / "RO.DAT", "locked");
    ::chmod((mount / "RO.DAT").c_str(), 0444);
    cfg.mount_dir = mount.string();
    cfg.start_dir = "C:\\PILEMAX";
    g_exit = ExitSeen{};
  }
  pc::RunResult Run(std::function<void()> body) {
    pc::Machine m(cfg, host);
    return m.Run(std::move(body));
  }

  testsupport::ScratchDir scratch;
  fs::path mount;
  pc::MachineConfig cfg = host::PilemaxMachineConfig();
  testsupport::TestHost host;
};

// ---- the random-number generator ------------------------------------------------

// Every run starts the sequence from seed 0, whatever an earlier run left,
// and Randomize takes the seed from the time of day.
TEST_F(RuntimeTest, GeneratorStartsEveryRunAtSeedZeroAndRandomizeUsesTheClock) {
  std::vector<uint16_t> first, second;
  Run([&] {
    EXPECT_EQ(pc::RandSeed, 0u);
    for (int i = 0; i < 4; ++i) first.push_back(pc::Random(1000));
  });
  Run([&] {
    EXPECT_EQ(pc::RandSeed, 0u);
    for (int i = 0; i < 4; ++i) second.push_back(pc::Random(1000));
  });
  EXPECT_EQ(first, second);
  // 134775813 x 0 + 1 = 1, scaled: the first draw of seed 0 is always 0.
  EXPECT_EQ(first[0], 0);

  cfg.clock_seconds = 13 * 3600 + 14 * 60 + 15;  // 13:14:15.00
  uint32_t seed = 0;
  uint16_t none = 1;
  Run([&] {
    pc::Randomize();
    seed = pc::RandSeed;
    none = pc::Random(0);
  });
  EXPECT_EQ(seed, 0x0D0E0F00u);
  EXPECT_EQ(none, 0);
}

// ---- files -------------------------------------------------------------------

TEST_F(RuntimeTest, ResetOfReadOnlyFileIsRunTimeError5) {
  bool after = false;
  const pc::RunResult r = Run([&] {
    pc::ExitProc() = &RecordExit;
    pc::File f;
    pc::Assign(f, "ro.dat");
    pc::Reset(f, 1);  // FileMode is 2, read/write
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(r.end, pc::RunResult::End::kExit);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_TRUE(g_exit.ran);
  EXPECT_EQ(g_exit.code, 5);
  EXPECT_FALSE(g_exit.addr.IsNull());
  EXPECT_NE(host.out.find("Runtime error 5 at"), std::string::npos) << host.out;
}

TEST_F(RuntimeTest, ExitProcedureThatClearsTheErrorEndsQuietly) {
  g_exit.clear = true;
  const pc::RunResult r = Run([] {
    pc::ExitProc() = &RecordExit;
    pc::File f;
    pc::Assign(f, "missing.dat");
    pc::Reset(f, 1);
  });
  EXPECT_EQ(g_exit.code, 2);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(host.out, "");
}

TEST_F(RuntimeTest, ReadOnlyFileOpensWithFileModeRead) {
  Run([] {
    pc::FileMode() = 0;
    pc::File f;
    pc::Assign(f, "RO.DAT");
    pc::Reset(f, 1);
    char buf[6];
    pc::BlockRead(f, buf, 6);
    EXPECT_EQ(std::string(buf, 6), "locked");
    pc::Close(f);
  });
}

TEST_F(RuntimeTest, ShortBlockReadIsError100WithoutResult) {
  uint16_t result = 99;
  std::string first;
  const pc::RunResult r = Run([&] {
    pc::File f;
    pc::Assign(f, "ten.dat");
    pc::Reset(f, 4);
    EXPECT_EQ(pc::FileSize(f), 2);  // two whole records of four bytes
    char buf[12] = {};
    pc::BlockRead(f, buf, 3, &result);  // 10 of 12 bytes: 2 whole records
    first.assign(buf, 10);
    pc::Seek(f, 1);
    EXPECT_EQ(pc::FilePos(f), 1);
    pc::BlockRead(f, buf, 3);  // 6 bytes are left: one record short
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(first, "0123456789");
  EXPECT_EQ(r.exit_code, 100);
}

TEST_F(RuntimeTest, ShortBlockWriteIsError101WhenTheDiskIsFull) {
  uint16_t result = 99;
  const pc::RunResult r = Run([&] {
    pc::File f;
    pc::Assign(f, "big.dat");
    pc::Rewrite(f, 1);
    pc::Seek(f, int32_t(pc::Dos::kMaxFileSize - 2));
    pc::BlockWrite(f, "abcd", 4, &result);
    EXPECT_EQ(pc::FileSize(f), int32_t(pc::Dos::kMaxFileSize));
    pc::BlockWrite(f, "abcd", 4);
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(fs::file_size(mount / "BIG.DAT"), pc::Dos::kMaxFileSize);
}

TEST_F(RuntimeTest, OperationsOnAClosedFileAreError103) {
  const std::vector<std::function<void(pc::File&)>> ops = {
      [](pc::File& f) { char b[1]; pc::BlockRead(f, b, 1); },
      [](pc::File& f) { pc::BlockWrite(f, "x", 1); },
      [](pc::File& f) { pc::Seek(f, 0); },
      [](pc::File& f) { pc::FileSize(f); },
      [](pc::File& f) { pc::FilePos(f); },
      [](pc::File& f) { pc::Close(f); },
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    const pc::RunResult r = Run([&] {
      pc::File f;
      pc::Assign(f, "ten.dat");
      pc::Reset(f, 1);
      pc::Close(f);
      ops[i](f);
    });
    EXPECT_EQ(r.exit_code, 103) << "operation " << i;
  }
}

TEST_F(RuntimeTest, DosErrorsBecomeIoResultsWithChecksOff) {
  Run([] {
    pc::SetIoChecks(false);
    pc::File f;
    pc::Assign(f, "missing.dat");
    pc::Reset(f, 1);
    EXPECT_EQ(pc::IoResult(), 2);
    EXPECT_EQ(pc::IoResult(), 0);
    pc::Assign(f, "NODIR\\X.DAT");
    pc::Reset(f, 1);
    EXPECT_EQ(pc::IoResult(), 3);
    pc::Assign(f, "C:\\NEW.DAT");  // the root holds no files
    pc::Rewrite(f, 1);
    EXPECT_EQ(pc::IoResult(), 5);

    // While an error is pending, further operations do nothing.
    pc::Assign(f, "missing.dat");
    pc::Reset(f, 1);
    pc::File g;
    pc::Assign(g, "made.dat");
    pc::Rewrite(g, 1);
    EXPECT_EQ(g.mode, pc::fmClosed);
    EXPECT_EQ(pc::IoResult(), 2);
    pc::Rewrite(g, 1);
    EXPECT_EQ(pc::IoResult(), 0);
    EXPECT_EQ(g.mode, pc::fmInOut);
    pc::Close(g);

    // A pending error is raised by the next operation once checks are on.
    pc::Reset(f, 1);
    pc::SetIoChecks(true);
    pc::Reset(g, 1);
    ADD_FAILURE() << "the pending error was not raised";
  });
  EXPECT_TRUE(fs::exists(mount / "MADE.DAT"));
}

TEST_F(RuntimeTest, RewriteEraseRenameAndTruncation) {
  Run([] {
    pc::File f;
    pc::Assign(f, "new.dat");
    pc::Rewrite(f, 2);
    pc::BlockWrite(f, "aabbccdd", 4);
    pc::Seek(f, 1);
    pc::BlockWrite(f, "", 0);  // no records: the file is cut here
    EXPECT_EQ(pc::FileSize(f), 1);
    pc::Close(f);
    pc::RenameFile(f, "kept.dat");
    EXPECT_EQ(f.name, "kept.dat");
    pc::File g;
    pc::Assign(g, "ten.dat");
    pc::Erase(g);
    pc::Reset(g, 1);  // gone: error 2
  });
  EXPECT_EQ(ReadText(mount / "KEPT.DAT"), "aa");
  EXPECT_FALSE(fs::exists(mount / "TEN.DAT"));
  EXPECT_FALSE(fs::exists(mount / "NEW.DAT"));
}

TEST_F(RuntimeTest, FilesReadIntoHostBuffers) {
  std::vector<uint8_t> host_buf(10);
  Run([&] {
    pc::File f;
    pc::Assign(f, "ten.dat");
    pc::Reset(f, 1);
    pc::BlockRead(f, host_buf.data(), 10);
    pc::Seek(f, 0);
    uint8_t* heap = pc::GetMem(10);
    pc::BlockRead(f, heap, 10);
    EXPECT_EQ(std::string(heap, heap + 10), "0123456789");
    pc::Close(f);
  });
  EXPECT_EQ(std::string(host_buf.begin(), host_buf.end()), "0123456789");
}

// ---- heap ----------------------------------------------------------------------

TEST_F(RuntimeTest, HeapIsFirstFitWithCoalescing) {
  cfg.heap_kb = 4;
  Run([] {
    const uint32_t cap = 4 * 1024;
    EXPECT_EQ(pc::MemAvail(), cap);
    uint8_t* a = pc::GetMem(100);  // 104 bytes
    uint8_t* b = pc::GetMem(1);    // 8
    uint8_t* c = pc::GetMem(200);
    EXPECT_EQ(pc::FarOf(a).Linear(), pc::Memory::kHeapBase);
    EXPECT_EQ(b - a, 104);
    EXPECT_EQ(c - b, 8);
    EXPECT_EQ(pc::HeapInUse(), 104u + 8 + 200);
    pc::FreeMem(a, 100);
    EXPECT_EQ(pc::MemAvail(), cap - 208);
    EXPECT_EQ(pc::MaxAvail(), cap - 312);
    // First fit: the hole at the bottom takes a block that fits it.
    uint8_t* d = pc::GetMem(96);
    EXPECT_EQ(d, a);
    pc::FreeMem(d, 96);
    pc::FreeMem(b, 1);  // merges with the hole below it
    uint8_t* e = pc::GetMem(112);
    EXPECT_EQ(e, a);
    pc::FreeMem(e, 112);
    pc::FreeMem(c, 200);
    EXPECT_EQ(pc::MaxAvail(), cap);
    EXPECT_EQ(pc::HeapInUse(), 0u);

    // A request of 0 bytes gets a unit of its own.
    uint8_t* z1 = pc::GetMem(0);
    uint8_t* z2 = pc::GetMem(0);
    EXPECT_NE(z1, nullptr);
    EXPECT_NE(z1, z2);
    pc::FreeMem(z1, 0);
    pc::FreeMem(z2, 0);
    // A size that rounds to the same units frees the block (ParkImage makes
    // an odd size even before freeing).
    uint8_t* odd = pc::GetMem(64005);
    pc::FreeMem(odd, 64006);
    EXPECT_EQ(pc::HeapInUse(), 0u);
  });
}

TEST_F(RuntimeTest, HeapPastCapacityIsError203) {
  cfg.heap_kb = 1;
  bool reached = false;
  const pc::RunResult r = Run([&] {
    pc::GetMem(1000);
    EXPECT_EQ(pc::MaxAvail(), 24u);
    reached = true;
    pc::GetMem(25);
  });
  EXPECT_TRUE(reached);
  EXPECT_EQ(r.exit_code, 203);

  cfg.heap_kb = 400;
  EXPECT_EQ(Run([] { pc::GetMem(pc::Runtime::kMaxBlock + 1); }).exit_code, 203);  // more than a segment
  // The heap never reaches into the video window, however large it is made.
  cfg.heap_kb = 4096;
  Run([] { EXPECT_EQ(pc::MemAvail(), pc::Memory::kVideoBase - pc::Memory::kHeapBase); });
}

TEST_F(RuntimeTest, FreeMemOfAnythingGetMemDidNotReturnIsError204) {
  int local = 0;
  const std::vector<std::function<void()>> bad = {
      [] { pc::FreeMem(pc::GetMem(100), 50); },  // wrong size
      [] { pc::FreeMem(pc::GetMem(100), 120); },
      [] { uint8_t* p = pc::GetMem(100); pc::FreeMem(p, 100); pc::FreeMem(p, 100); },  // twice
      [] { uint8_t* p = pc::GetMem(100); pc::FreeMem(p + 8, 92); },  // inside a block
      [&] { pc::FreeMem(&local, sizeof local); },                    // not heap memory
      [] { pc::FreeMem(nullptr, 8); },
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(Run(bad[i]).exit_code, 204) << "case " << i;
  }
}

// ---- standard output -------------------------------------------------------------

TEST_F(RuntimeTest, WriteGoesToStandardOutput) {
  Run([] {
    pc::Write("Error code #");
    pc::Write(-42);
    pc::WriteLn();
    pc::WriteLn("done");
  });
  EXPECT_EQ(host.out, "Error code #-42\r\ndone\r\n");
}

}  // namespace
