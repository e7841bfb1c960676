#include "sound/config.h"

#include <string>

#include "assets/reboot.h"
#include "pc/keycodes.h"
#include "pc/opl2_regs.h"
#include "pc/pc.h"
#include "pc/ports.h"
#include "sound/music.h"
#include "sound/samples.h"

namespace sound {

uint8_t SbEnabled = 0;
uint8_t FmEnabled = 0;
uint16_t SbBasePort = 0x220;
uint16_t SbIrq = 5;
uint16_t SbDma = 1;
uint16_t OplPort = 0;

namespace {


// BIOS read-key service, function 00h: the scan code of the next key.
uint8_t WaitKeyScanCode() {
  pc::Registers r;
  r.ah() = 0x00;
  pc::Intr(0x16, r);
  return r.ah();
}

// The extended read-key service (function 10h); a key's value is its scan
// code minus 1, so the top-row keys 1..9 give 1..9, 0 gives 10 and Escape 0.
uint8_t ReadKeyValue() {
  pc::Registers r;
  r.ah() = 0x10;
  pc::Intr(0x16, r);
  return uint8_t(r.ah() - 1);
}

void WaitRetraceStart() {
  while ((pc::inp(pc::port::kVgaInputStatus) & 0x08) == 0) pc::Idle();
}

[[noreturn]] void DiskError() {
  pc::WriteLn("Pilemax: Disk error!");
  pc::Halt(0);
}

std::string Decimal(uint16_t v) { return std::to_string(v); }

// The question of the dialogue's step 4, repeated until the settings are
// accepted.
void ConfirmationLoop() {
  for (;;) {
    std::string line = "Sound Blaster at 2";
    line += char('0' + ((SbBasePort & 0xF0) >> 4));
    line += "0h, IRQ " + Decimal(SbIrq) + ", DMA " + Decimal(SbDma) + ". Is this correct? (Y/n)";
    pc::WriteLn(line);
    if (WaitKeyScanCode() != pc::key::kN) return;
    ManualSoundEntry();
  }
}

}  // namespace

void ResetSoundConfigState() {
  SbEnabled = 0;
  FmEnabled = 0;
  SbBasePort = 0x220;
  SbIrq = 5;
  SbDma = 1;
  OplPort = 0;
}

void ResetSoundState() {
  ResetSoundConfigState();
  ResetSampleState();
  ResetMusicState();
}

void OplWrite(uint8_t reg, uint8_t value) {
  pc::outp(OplPort, reg);
  for (int i = 0; i < 6; ++i) pc::inp(OplPort);  // 3.3 us after the index
  pc::outp(uint16_t(OplPort + 1), value);
  for (int i = 0; i < 35; ++i) pc::inp(OplPort);  // 23 us after the data
}

void DetectOpl(uint16_t port) {
  OplPort = port;
  OplWrite(pc::opl::kTimerControl, pc::opl::kTimer1Mask | pc::opl::kTimer2Mask);  // mask both timers
  OplWrite(pc::opl::kTimerControl, pc::opl::kTimerIrqReset);  // reset the flags
  const uint8_t s1 = pc::inp(OplPort);
  OplWrite(pc::opl::kTimer1, 0xFF);  // timer 1 one step (80 us) before overflow
  OplWrite(pc::opl::kTimerControl, pc::opl::kTimer2Mask | pc::opl::kTimer1Start);  // start timer 1
  // Two retrace starts are at least one frame apart: far more than 80 us.
  WaitRetraceStart();
  WaitRetraceStart();
  const uint8_t s2 = pc::inp(OplPort);
  OplWrite(pc::opl::kTimerControl, pc::opl::kTimer1Mask | pc::opl::kTimer2Mask);
  OplWrite(pc::opl::kTimerControl, pc::opl::kTimerIrqReset);
  if ((s1 & 0xE0) != 0 || (s2 & 0xE0) != 0xC0) OplPort = 0;
}

void ConfirmDsp() {
  bool passed = false;
  // Only the master 8259's lines can be served, and only channels 0..3 have
  // DMA ports: a card set to anything else cannot be driven, whatever answers
  // at its port.
  if (IrqServable(SbIrq) && SbDma <= 3) {
    const uint16_t reset = uint16_t(SbBasePort + pc::port::kSbReset);
    pc::outp(reset, 1);
    for (int i = 0; i < 4; ++i) pc::inp(reset);
    pc::outp(reset, 0);
    for (int poll = 0; poll < 100 && !passed; ++poll) {
      if ((pc::inp(uint16_t(SbBasePort + pc::port::kSbReadStatus)) & 0x80) != 0) {
        passed = pc::inp(uint16_t(SbBasePort + pc::port::kSbReadData)) == 0xAA;
      } else {
        pc::Idle();  // no data yet: let the card's time pass
      }
    }
  }
  if (passed) {
    SbEnabled = 1;
    pc::WriteLn("Sound Blaster.");
  } else {
    SbEnabled = 0;
    pc::WriteLn("SB confirmation failed. Running silent.");
  }
}

bool ParseBlaster(std::string_view v) {
  bool usable = true;
  // The character at i, or nothing when the value ends before it.
  auto at = [&](size_t i, uint8_t& c) {
    if (i >= v.size()) return false;
    c = uint8_t(v[i]);
    return true;
  };
  uint8_t c1 = 0, c2 = 0, c3 = 0;
  const size_t a = v.find('A');
  if (a == std::string_view::npos || !at(a + 1, c1) || !at(a + 2, c2) || !at(a + 3, c3)) {
    usable = false;
  } else {
    SbBasePort = uint16_t((c1 - '0') * 256 + (c2 - '0') * 16);
    if (c3 != '0') usable = false;
  }
  const size_t i = v.find('I');
  if (i == std::string_view::npos || !at(i + 1, c1)) {
    usable = false;
  } else {
    SbIrq = uint16_t(c1 - '0');
    if (SbIrq < 2 || SbIrq > 9) usable = false;
    if (!IrqServable(SbIrq)) usable = false;  // 2, 8, 9 need a second 8259
  }
  const size_t d = v.find('D');
  if (d == std::string_view::npos || !at(d + 1, c1)) {
    usable = false;
  } else {
    SbDma = uint16_t(c1 - '0');
    if (SbDma > 3) usable = false;
  }
  return usable;
}

void ManualSoundEntry() {
  SbEnabled = 1;
  pc::Write("Sound Blaster base port: 2X0h. Please enter X: ");
  uint8_t v;
  for (;;) {
    v = ReadKeyValue();
    if (v == 10) v = 0;
    if (v < 10) break;
  }
  pc::WriteLn(std::string(1, char('0' + v)));
  SbBasePort = uint16_t(0x200 + 0x10 * v);

  pc::Write("IRQ number: ");
  do {
    v = ReadKeyValue();
  } while (!IrqServable(v));
  pc::WriteLn(Decimal(v));
  SbIrq = v;

  pc::Write("DMA channel: ");
  do {
    v = ReadKeyValue();
  } while (v > 3);
  pc::WriteLn(Decimal(v));
  SbDma = v;
  pc::WriteLn();
}

void SoundSetupDialogue() {
  pc::Write("PILEMAX sound card configuration...\n\r");
  pc::WriteLn();
  const std::string blaster = pc::dos::GetEnv("BLASTER");
  SbEnabled = 1;
  if (blaster.empty() || !ParseBlaster(blaster)) SbEnabled = 0;
  if (SbEnabled == 1) {
    ConfirmationLoop();
  } else {
    pc::WriteLn("Sound Blaster NOT detected... Set manually? (y/N)");
    if (WaitKeyScanCode() == pc::key::kY) {
      ManualSoundEntry();
      ConfirmationLoop();
    }
  }
  if (SbEnabled == 1) ConfirmDsp();
  FmEnabled = 0;
  if (SbEnabled == 1) {
    DetectOpl(kOplDefaultPort);
    if (OplPort == 0) {
      pc::Write("Sound Blaster FM error. No music!\n\r");
      pc::WriteLn();
    } else {
      FmEnabled = 1;
    }
  }
  pc::WriteLn();
}

void ConfirmStoredConfig() {
  if (SbEnabled == 1) ConfirmDsp();
  if (FmEnabled == 0) return;
  FmEnabled = 0;
  DetectOpl(kOplDefaultPort);
  if (OplPort == 0) {
    pc::WriteLn("Sound Blaster FM error. No music!");
  } else {
    FmEnabled = 1;
  }
  pc::WriteLn();
}

void ReadSoundConfig(pc::File& f) {
  uint8_t flags[2];
  uint8_t settings[6];
  pc::Seek(f, 17);
  pc::BlockRead(f, flags, 2);
  pc::BlockRead(f, settings, 6);
  // A flag byte is a switch: any non-zero value is on. Held as 0 or 1 so that
  // the tests of "is 1" below and in the other modules agree with it.
  SbEnabled = flags[0] != 0 ? 1 : 0;
  FmEnabled = flags[1] != 0 ? 1 : 0;
  SbBasePort = uint16_t(settings[0] | settings[1] << 8);
  SbIrq = uint16_t(settings[2] | settings[3] << 8);
  SbDma = uint16_t(settings[4] | settings[5] << 8);
}

void WriteSoundConfig(pc::File& f) {
  uint8_t bytes[kConfigFileSize];
  for (int i = 0; i < 17; ++i) bytes[i] = kConfigHeader[i];
  bytes[17] = SbEnabled;
  bytes[18] = FmEnabled;
  const uint16_t words[3] = {SbBasePort, SbIrq, SbDma};
  for (int i = 0; i < 3; ++i) {
    bytes[19 + 2 * i] = uint8_t(words[i]);
    bytes[20 + 2 * i] = uint8_t(words[i] >> 8);
  }
  // Start-up writes the file before the timer is installed, so no random
  // reboot can fall inside the write; the hold keeps it so if that changes.
  assets::RebootGuard hold;
  pc::SetIoChecks(false);
  pc::IoResult();  // nothing earlier may count as this write's failure
  pc::Rewrite(f, 1);
  bool failed = pc::IoResult() != 0;
  if (!failed) {
    // In the three pieces of the file's layout: header, flags, settings.
    uint16_t done = 0;
    pc::BlockWrite(f, bytes, 17, &done);
    failed = pc::IoResult() != 0 || done != 17;
    if (!failed) {
      pc::BlockWrite(f, bytes + 17, 2, &done);
      failed = pc::IoResult() != 0 || done != 2;
    }
    if (!failed) {
      pc::BlockWrite(f, bytes + 19, 6, &done);
      failed = pc::IoResult() != 0 || done != 6;
    }
  }
  pc::SetIoChecks(true);
  if (failed) DiskError();
}

void LoadSoundConfig() {
  pc::File f;
  pc::Assign(f, kConfigFileName);
  pc::FileMode() = pc::dos::kReadWrite;
  pc::SetIoChecks(false);
  pc::Reset(f, 1);
  const bool opened = pc::IoResult() == 0;
  pc::SetIoChecks(true);
  // Only the size decides whether the file is used; the header is not read.
  if (opened && pc::FileSize(f) == int32_t(kConfigFileSize)) {
    ReadSoundConfig(f);
    ConfirmStoredConfig();
  } else {
    SoundSetupDialogue();
    WriteSoundConfig(f);
  }
  pc::Close(f);
}

}  // namespace sound
