// The BIOS: power-on state of the data area, the timer (08h) and keyboard
// (09h) interrupt handlers with the key buffer, INT 15h 86h wait, INT 16h key
// reads. The video services are VideoBios (video_bios.h).
//
// Data area words and bytes kept here (segment 0040h): 10h equipment, 13h
// memory size, 17h/18h shift flags, 1Ah/1Ch key buffer head and tail with
// the buffer at 1Eh..3Dh (bounds in 80h/82h), 63h CRT controller port, 6Ch
// timer ticks since midnight, 70h midnight flag, 71h Ctrl+Break flag, 72h
// reset flag, 96h keyboard status, 97h LED state.
#pragma once

#include <cstdint>
#include <deque>

#include "pc/scheduler.h"
#include "pc/types.h"

namespace pc {

class Machine;

class Bios {
 public:
  // Timer ticks in a day: the tick count wraps to 0 here and sets 0040:0070.
  static constexpr uint32_t kTicksPerDay = 0x1800B0;

  void Attach(Machine& m);
  void Reset();

  // INT 15h: 86h waits CX:DX microseconds of virtual time with interrupts
  // enabled; every other function answers "not supported" (carry, AH 86h).
  void Int15(Registers& r);
  // INT 16h: 00h/10h read (waiting), 01h/11h peek (zero flag when none),
  // 02h/12h shift flags, 03h typematic rate, 05h store a keystroke. The
  // 00h/01h forms give the 84-key codes of an extended key and skip the keys
  // an 84-key keyboard cannot type; 10h/11h return E0h in the character of
  // the cursor-block keys and E0h as the scan code of keypad Enter and /.
  void Int16(Registers& r);

  // Keystrokes for INT 16h (scan code << 8 | character) from the host, read
  // after the BIOS buffer (which holds what the keyboard typed) is empty.
  void PushKey(uint16_t key);
  // Set by hosts that have no more keys to give (end of a pipe or of a
  // script). An empty buffer then reads as Enter, once for each question:
  // after such an Enter, a read with nothing written to the screen since
  // (a question that did not take the Enter and asks again) waits like any
  // read. The machine idles until a key comes from the keyboard or the host
  // ends the run; it never spins.
  bool keys_exhausted = false;
  // An Enter of ended input was the last key read, and nothing has been
  // written since (teletype output clears it).
  bool ended_enter_read = false;

  static void TimerHandler();     // INT 08h
  static void KeyboardHandler();  // INT 09h
  // The AT's handlers for the lines nothing of the BIOS uses: IRQ 2 (INT 0Ah,
  // reached from IRQ 9) ends the interrupt at the master; IRQ 9 (INT 71h)
  // ends it at the slave and calls INT 0Ah, so that a handler written for
  // IRQ 2 on a PC/XT still works; the other slave lines (INT 70h, 72h..77h)
  // end it at both controllers.
  static void Irq2Handler();
  static void Irq9Redirect();
  static void SlaveLineHandler();

  uint32_t Ticks() const;       // 0040:006C
  uint8_t ShiftFlags() const;   // 0040:0017
  uint16_t ResetFlag() const;   // 0040:0072 (1234h after Ctrl+Alt+Del)
  int BufferedKeys() const;     // keystrokes in the BIOS buffer

 private:
  void HandleByte(uint8_t b);
  void Translate(uint8_t code, bool extended);
  void CtrlBreak();
  void SyncLeds();
  void PauseUntilKey();

  void BufferBounds(uint16_t& start, uint16_t& end) const;
  bool StoreKey(uint16_t key);
  bool NextKey(uint16_t& key, bool extended, bool remove);
  void ReadKey(Registers& r, bool extended);
  void PeekKey(Registers& r, bool extended);

  Machine* m_ = nullptr;
  std::deque<uint16_t> keys_;  // from PushKey and the host's terminal
  Scheduler::Id wait_timer_ = -1;
  bool waiting_ = false;
  bool wait_over_ = false;
  int e1_remaining_ = 0;  // bytes of a Pause sequence still to come
  bool pause_requested_ = false;
  uint8_t alt_number_ = 0;  // Alt + keypad digits typed so far
  bool alt_digits_ = false;
};

}  // namespace pc
