// The digital part of a Sound Blaster 2.0 (DSP version 2.01) at
// config.sb_base, on config.sb_irq and 8-bit DMA channel config.sb_dma.
//
// Ports, from the base: 6h reset, Ah read data, Ch command/data write and
// write-buffer status, Eh read-buffer status (reading it acknowledges the
// DSP's interrupt); 8h/9h reach the FM chip as on the card. Commands: 10h
// direct output, 14h single-cycle 8-bit DMA output, 1Ch auto-initialise DMA
// output, 20h direct input, 40h time constant, 48h block size, D0h/D4h
// pause/continue DMA, D1h/D3h speaker on/off, D8h speaker status, DAh end
// auto-initialise, E0h identification, E1h version, F2h interrupt request.
//
// The DSP pulls its bytes from the DMA channel at its sample rate on the
// virtual clock, lazily: whenever somebody looks (a DMA or DSP port access,
// the mixer) it catches up with the bytes due by then. A timer marks each
// block's end, where the interrupt is raised. A byte that the channel does
// not deliver (masked, disabled) stalls the DSP until the channel is ready.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/scheduler.h"
#include "pc/types.h"

namespace pc {

class Machine;

// A step of the DSP's output: from time t on the DAC shows v (-128..127,
// 0 while the speaker is off).
struct DacPoint {
  Time t;
  int16_t v;
};

class SoundBlaster {
 public:
  static constexpr uint8_t kVersionMajor = 2;
  static constexpr uint8_t kVersionMinor = 1;

  void Attach(Machine& m);
  void Reset();  // power-on: the DSP idle, speaker off
  bool Present() const { return present_; }

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t v);

  // ---- output, driven by the mixer --------------------------------------
  // With synthesis off no DAC steps are recorded; the transfer, counts and
  // interrupts behave the same.
  void SetSynthesis(bool on);
  void SyncTo(Time t);  // pulls every byte due by t
  // DAC steps not yet taken by the mixer, oldest first. The first one is the
  // level in force at its time; the mixer drops what it has passed.
  std::deque<DacPoint>& Dac() { return dac_; }
  // DAC steps kept when no mixer takes them (synthesis on, nobody mixing);
  // a mixer that takes them elsewhere keeps no more either.
  static constexpr size_t kMaxDacPoints = 1 << 16;

  // ---- inspection (tests) ------------------------------------------------
  Time SamplePeriod() const { return Time(256 - time_constant_) * kMicrosecond; }
  bool SpeakerOn() const { return speaker_; }
  bool Transferring() const { return active_ && !paused_; }
  bool Stalled() const { return stalled_; }
  uint32_t BytesLeft() const { return remaining_; }

 private:
  void ResetDsp();
  void Command(uint8_t v);
  void Execute();
  void StartBlock(uint32_t length, bool auto_init);
  void ArmBlockEnd();
  void OnBlockEnd(Time due);
  void RaiseIrq();
  void Kick();  // the DMA channel was reprogrammed
  void Emit(Time t, uint8_t sample);
  void Reply(uint8_t v) { out_.push_back(v); }

  Machine* m_ = nullptr;
  bool present_ = false;
  uint16_t base_ = 0x220;
  int irq_ = 5;
  int dma_ = 1;
  Scheduler::Id block_timer_ = -1;

  // Reset line and the host interface.
  bool in_reset_ = false;
  std::deque<uint8_t> out_;  // bytes for the read-data port
  uint8_t last_read_ = 0xFF;
  uint8_t cmd_ = 0;          // command being assembled, 0 = none
  uint8_t params_[2] = {};
  int need_ = 0, have_ = 0;
  bool irq_pending_ = false;

  // Playback.
  uint8_t time_constant_ = 0;
  uint32_t block_size_ = 0x800;  // 48h: bytes per auto-initialise block
  bool speaker_ = false;
  bool active_ = false;     // a DMA output block is under way
  bool paused_ = false;
  bool stalled_ = false;
  bool auto_init_ = false;
  bool end_auto_ = false;   // DAh: stop after the current block
  uint32_t remaining_ = 0;  // bytes of the block not fetched yet
  Time next_fetch_ = 0;     // when the next byte is due
  Time pause_lead_ = 0;     // time left to the next byte when paused
  uint8_t dac_value_ = 0x80;

  bool synth_ = false;
  std::deque<DacPoint> dac_;
  std::vector<uint8_t> scratch_;
};

}  // namespace pc
