// What the emulated PC needs from the host that runs it: a clock to wait on,
// somewhere to put standard output, text-mode cursor and screen changes,
// finished frames and audio, keys typed at the terminal, and a way to ask
// the program to end. The headless host answers at once and deterministically;
// the SDL host maps virtual time onto its monotonic clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/types.h"

namespace pc {

class Machine;

class Host {
 public:
  virtual ~Host() = default;

  // Called when the machine has nothing to do before `due`. A real-time host
  // sleeps until `due` is reached on its clock (or until host input arrives,
  // which it hands to the machine) and returns the virtual time reached, at
  // most `due`. The headless host returns `due` at once.
  virtual Time WaitUntil(Machine& m, Time due) = 0;

  // The virtual time the host clock has reached; the machine catches up to it
  // at poll points. The headless host returns `current`.
  virtual Time Now(Machine& m, Time current) { return current; }
  // True for a host whose Now() always returns `current` (its clock is the
  // machine's own): the machine then skips the call at every port access.
  virtual bool ClockIsVirtual() const { return false; }

  // Bytes the program wrote to standard output (code page 437).
  virtual void Stdout(const uint8_t* data, size_t n) = 0;

  // Text mode: the BIOS cleared the screen (mode set), moved the cursor or
  // changed its shape. Rows and columns count from 0.
  virtual void TextCleared() {}
  virtual void CursorMoved(int row, int col) {}
  virtual void CursorShape(uint16_t cx) {}

  // The VGA switched between text mode and a graphics mode.
  virtual void VideoModeChanged(Machine& m, bool graphics) {}

  // A vertical retrace began: a frame has been scanned out. The host may
  // read the picture through Machine::RenderPicture now.
  virtual void FrameDone(Machine& m) {}
  // The blank after a retrace ended: the monitor begins to show the next
  // frame from what video memory holds now, including what the program drew
  // during the blank. A host that shows pictures as a monitor would may take
  // its picture here.
  virtual void ScanOutStarts(Machine& m) {}

  // Mixed audio, interleaved stereo 16-bit frames at AudioRate().
  virtual int AudioRate() const { return 0; }  // 0: the host wants no audio
  virtual void Audio(const int16_t* frames, size_t count) {}

  // INT 16h found the BIOS keyboard buffer empty: the host may supply a key
  // typed at its terminal as scan code << 8 | character. Returns false when
  // no key is there yet.
  virtual bool TextKey(Machine& m, uint16_t& key) { return false; }

  // The keyboard's lights changed (bit 0 Scroll Lock, 1 Num Lock, 2 Caps
  // Lock), at the machine's current time. At power-on they show Num Lock.
  virtual void LedsChanged(Machine& m, uint8_t leds) {}

  // The host wants the program to end (window closed, SIGINT, SIGTERM).
  virtual bool QuitRequested() { return false; }

  // A line for the person running the host (not program output).
  virtual void Notice(const char* text) {}
};

}  // namespace pc
