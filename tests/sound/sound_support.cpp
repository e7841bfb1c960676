#include "sound/meters.h"
#include "sound_support.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "sound/config.h"
#include "sound/music.h"
#include "sound/samples.h"

namespace soundtest {

namespace {
std::function<void()> g_body;
std::vector<uint16_t> g_keys;
pc::Isr g_old_tick = nullptr;

void Body() {
  for (uint16_t k : g_keys) pc::M().bios.PushKey(k);
  g_body();
}

void TestTick() {
  sound::MusicTick();
  sound::RefillSampleBuffer();
  ++TestTicks;
  if (AfterTick) AfterTick();
  pc::outp(0x20, 0x20);
}
}  // namespace

uint32_t TestTicks = 0;
std::function<void()> AfterTick;

void ResetSoundModules() {
  sound::ResetSoundState();
  for (auto& f : sound::NoteTriggered) f = 0;
}

Run::Run(int audio_rate) : host(audio_rate) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pilemax_sound_XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  config.mount_dir = dir_.string();
  config.start_dir = "C:\\PILEMAX";
}

Run::~Run() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void Run::Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream f(dir_ / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::filesystem::path Run::Find(const std::string& name) const {
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
  };
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    if (lower(e.path().filename().string()) == lower(name)) return e.path();
  }
  return dir_ / name;
}

std::vector<uint8_t> Run::Get(const std::string& name) const {
  std::ifstream f(Find(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool Run::Exists(const std::string& name) const { return std::filesystem::exists(Find(name)); }

pc::RunResult Run::Go(std::function<void()> body, std::vector<uint16_t> keys) {
  ResetSoundModules();
  TestTicks = 0;
  AfterTick = nullptr;
  g_body = std::move(body);
  g_keys = std::move(keys);
  pc::Machine m(config, host);
  const pc::RunResult r = m.Run(&Body);
  g_body = nullptr;
  return r;
}

void InstallTestTick() {
  pc::cli();
  g_old_tick = pc::GetIntVec(0x08);
  pc::SetIntVec(0x08, &TestTick);
  pc::outp(0x43, 0x36);
  pc::outp(0x40, 0x37);  // 23,863: 50 Hz
  pc::outp(0x40, 0x5D);
  pc::sti();
}

void RemoveTestTick() {
  pc::cli();
  pc::SetIntVec(0x08, g_old_tick);
  pc::outp(0x43, 0x36);
  pc::outp(0x40, 0);
  pc::outp(0x40, 0);
  pc::sti();
}

void WaitTicks(uint32_t n) {
  const uint32_t end = TestTicks + n;
  while (TestTicks < end) pc::Idle();
}

pc::Far HeapCopy(const std::vector<uint8_t>& bytes) {
  uint8_t* p = pc::GetMem(uint32_t(bytes.size()));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return pc::FarOf(p);
}

FakeOpl::FakeOpl(bool works) : timer_works(works) {}

void FakeOpl::Attach() {
  pc::M().MapPorts(
      0x388, 0x389,
      [this](uint16_t port) -> uint8_t {
        if (port != 0x388) return 0xFF;
        // Timer 1 set to FFh overflows 80 us after its start: IRQ and T1 flags.
        if (timer_works && timer_start >= 0 && pc::M().Now() - timer_start >= 80 * pc::kMicrosecond) return 0xC0;
        return 0x00;
      },
      [this](uint16_t port, uint8_t v) {
        if (port == 0x388) {
          index = v;
          return;
        }
        regs[index] = v;
        writes.emplace_back(index, v);
        if (index == 0x04) {
          if (v & 0x80) timer_start = -1;  // flags reset
          if ((v & 0x01) && !(v & 0x80)) timer_start = pc::M().Now();
          if (v == 0x60) timer_start = -1;
        }
      });
}

void FakeSbAndDma::Attach() {
  pc::Machine& m = pc::M();
  m.MapPorts(
      base, uint16_t(base + 0x0F),
      [this](uint16_t port) -> uint8_t {
        const uint16_t r = uint16_t(port - base);
        if (r == 0x0E) return data_ready ? 0x80 : 0x00;
        if (r == 0x0A) {
          const bool had = data_ready;
          data_ready = false;
          return had ? 0xAA : 0x00;
        }
        if (r == 0x0C) return 0x00;  // always ready for a command
        return 0xFF;
      },
      [this](uint16_t port, uint8_t v) {
        const uint16_t r = uint16_t(port - base);
        if (r == 0x06 && v == 0 && dsp_answers) data_ready = true;
        if (r == 0x0C) dsp_commands.push_back(v);
      });
  m.MapPorts(
      0x00, 0x0F,
      [this](uint16_t port) -> uint8_t {
        if (port == 0x03) {  // channel 1's count, low byte then high byte
          const bool high = count_high;
          count_high = !count_high;
          return high ? uint8_t(count >> 8) : uint8_t(count);
        }
        return 0xFF;
      },
      [this](uint16_t port, uint8_t v) {
        if (port == 0x0C) count_high = false;
        dma_writes.emplace_back(uint8_t(port), v);
      });
  m.MapPorts(0x81, 0x87, nullptr, [this](uint16_t port, uint8_t v) { dma_writes.emplace_back(uint8_t(port), v); });
}

}  // namespace soundtest
