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

namespace testsupport {

namespace {
pc::Isr g_old_tick = nullptr;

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

SoundRun::SoundRun(int audio_rate) : config(dir.Config("C:\\PILEMAX")), host(audio_rate) {}

pc::RunResult SoundRun::Go(std::function<void()> body, std::vector<uint16_t> keys) {
  ResetSoundModules();
  TestTicks = 0;
  AfterTick = nullptr;
  pc::Machine m(config, host);
  return m.Run([&] {
    for (uint16_t k : keys) pc::M().bios.PushKey(k);
    body();
  });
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

}  // namespace testsupport
