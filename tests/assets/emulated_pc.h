// Runs a piece of program code on the emulated PC with a scratch program
// directory, and reports how the run ended: exit code, whether it was a
// run-time error, and the heap still in use when the exit chain ran.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/pilemax_machine.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace testing_assets {

class QuietHost : public pc::Host {
 public:
  pc::Time WaitUntil(pc::Machine&, pc::Time due) override { return due; }
  void Stdout(const uint8_t* d, size_t n) override { out.append(reinterpret_cast<const char*>(d), n); }
  std::string out;
};

struct RunEnd {
  bool exit_proc_ran = false;
  uint16_t code = 0;
  bool run_error = false;    // ended through the run-time error path
  uint32_t heap_in_use = 0;  // when the exit chain ran
};

namespace detail {
inline std::function<void()> g_body;
inline RunEnd g_end;
inline void Body() {
  pc::ExitProc() = [] {
    g_end.exit_proc_ran = true;
    g_end.code = pc::ExitCode();
    g_end.run_error = !pc::ErrorAddr().IsNull();
    g_end.heap_in_use = pc::HeapInUse();
    // End quietly, as the program's exit hook does.
    pc::ErrorAddr() = pc::Far{};
    pc::ExitCode() = 0;
  };
  g_body();
}
}  // namespace detail

class EmulatedPc {
 public:
  EmulatedPc() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pilemax_assets_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    cfg_.mount_dir = dir_.string();
    cfg_.start_dir = "C:\\PILEMAX";
  }
  ~EmulatedPc() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  EmulatedPc(const EmulatedPc&) = delete;
  EmulatedPc& operator=(const EmulatedPc&) = delete;

  // A file in the program's directory.
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream f(dir_ / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::filesystem::path& Dir() const { return dir_; }
  pc::MachineConfig& Config() { return cfg_; }

  // Runs `body` as the program; the end is recorded by an exit procedure.
  RunEnd Run(std::function<void()> body) {
    detail::g_body = std::move(body);
    detail::g_end = RunEnd{};
    QuietHost host;
    pc::Machine m(cfg_, host);
    const pc::RunResult r = m.Run(&detail::Body);
    EXPECT_EQ(r.end, pc::RunResult::End::kExit);
    detail::g_body = nullptr;
    return detail::g_end;
  }

 private:
  std::filesystem::path dir_;
  pc::MachineConfig cfg_ = host::PilemaxMachineConfig();
};

}  // namespace testing_assets
