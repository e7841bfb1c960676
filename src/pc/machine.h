// The emulated PC: one object that owns every device, the virtual clock, the
// interrupt flag and the vector table. The program reaches it through the
// free functions of pc/pc.h; hosts drive it through Run() and the host-side
// calls below (keys in, picture out, typed text), and it calls them back
// through pc::Host (pc/host.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "pc/bios.h"
#include "pc/dma.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/mixer.h"
#include "pc/opl2.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/runtime.h"
#include "pc/scheduler.h"
#include "pc/soundblaster.h"
#include "pc/types.h"
#include "pc/vga.h"
#include "pc/video_bios.h"
#include "pc/xms.h"

namespace pc {

struct MachineConfig {
  std::string mount_dir;           // host directory mounted as the program's directory
  std::string program_dir = "C:\\";  // where DOS says the program lives
  std::string program_file = "PROGRAM.EXE";  // the program's file name there
  std::string start_dir = "C:\\";  // current drive and directory at start
  std::map<std::string, std::string> env;  // the environment block
  uint32_t xms_kb = 16 * 1024;     // largest free XMS block; 0 = no XMS driver
  uint32_t heap_kb = 400;          // conventional-memory heap capacity
  bool vga = true;                 // false: INT 10h 1A00h reports no VGA
  uint32_t clock_seconds = 12 * 3600;  // time of day at power-on
  uint16_t sb_base = 0x220;        // the Sound Blaster card that is fitted
  uint8_t sb_irq = 5;
  uint8_t sb_dma = 1;
  bool sound_blaster = true;
  bool opl2 = true;
};

// How a run ended.
struct RunResult {
  enum class End { kExit, kReset, kPowerOff };
  End end = End::kExit;
  int exit_code = 0;
};

class Machine {
 public:
  Machine(const MachineConfig& config, Host& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Powers on, runs `program` as PILEMAX.EXE until it ends, is reset or is
  // powered off, and returns how it ended. The program runs on the calling
  // thread; this machine is the current one (pc::M()) while it runs.
  RunResult Run(std::function<void()> program);

  // Powers the machine off at virtual time t (the program is abandoned).
  void PowerOffAt(Time t);

  // ---- the host's side ----------------------------------------------------
  // What a host may call, on the thread that runs the machine: from Host
  // callbacks and from its own timers. Everything else of this class is the
  // machine's inside (the devices and the processor state used by the
  // program's free functions) and not for hosts. The program is asked to end
  // through Host::QuitRequested.

  // Keys, numbered as in pc/keycodes.h. Pressing a key that is down, or a
  // code outside 1..102, does nothing (the keyboard repeats by itself).
  void KeyDown(int key);
  void KeyUp(int key);
  void ReleaseAllKeys();  // e.g. the host's window lost the keyboard focus

  // The listener's music (FM) and effects (DSP) volumes, 0..100 each, on top
  // of the mix's own balance; 100 and 100 are the mix as it is made. Only
  // what the host hears changes.
  void SetVolumes(int music_percent, int effects_percent) { mixer.SetVolumes(music_percent, effects_percent); }

  // Typed text for INT 16h: a BIOS keystroke (scan code << 8 | character),
  // read after the keyboard's own buffer is empty.
  void TypeKey(uint16_t keystroke);
  // The host has no more typed text to give (its pipe or script ended): an
  // empty buffer then reads as Enter instead of waiting for a key.
  void SetTextInputEnded(bool ended);

  // The picture as the display shows it now: RGB bytes, three a pixel, row
  // after row. False in text mode: the host then draws the text screen from
  // Display() (host/textmode), or shows Stdout and the cursor calls.
  bool GraphicsMode() const;
  bool RenderPicture(std::vector<uint8_t>& rgb, int& width, int& height) const;
  // The display adapter, read-only: its text screen, cursor, palette and
  // retrace count, for hosts that draw text mode themselves.
  const Vga& Display() const { return vga; }

  // Timers of the host on the virtual clock (script events, pictures to
  // take). A timer runs its callback once each time it comes due.
  Scheduler::Id AddTimer(std::string name, Scheduler::Callback cb);
  void SetTimer(Scheduler::Id id, Time due);

  // Port bus. Unmapped ports read FFh, as on a bus with nothing on it.
  using InFn = std::function<uint8_t(uint16_t)>;
  using OutFn = std::function<void(uint16_t, uint8_t)>;
  void MapPorts(uint16_t first, uint16_t last, InFn in, OutFn out);
  // The same for a device whose own In(port) and Out(port, value) serve the
  // range, called directly: for the ports programs read in tight loops (the
  // FM chip's status, the interrupt controllers).
  template <class Device>
  void MapDevice(uint16_t first, uint16_t last, Device& d) {
    Handler h;
    h.device = &d;
    h.in = [](const Handler& self, uint16_t p) { return static_cast<Device*>(self.device)->In(p); };
    h.out = [](const Handler& self, uint16_t p, uint8_t v) { static_cast<Device*>(self.device)->Out(p, v); };
    AddHandler(first, last, std::move(h));
    if constexpr (std::is_same_v<Device, Opl2>) opl_handler_ = uint16_t(handlers_.size() - 1);
  }
  void UnmapPorts(uint16_t first, uint16_t last);
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t v);

  // Interrupts. Poll() catches up with the host clock (real time), runs due
  // events and delivers pending interrupts when the interrupt flag is set.
  // Idle() additionally waits for (or jumps to) the next event.
  // Both run at every port access, so the common case (nothing due,
  // nothing requested) is decided here without a call.
  void Poll() {
    if (!clock_is_virtual_) {
      const Time now = sched.Now();
      const Time t = host.Now(*this, now);
      if (t > now) sched.RunUntil(t);
    }
    DeliverInterrupts();
  }
  void Idle();
  void DeliverInterrupts() {
    if (interrupt_flag && pic.AnyUnmaskedRequest()) DeliverRequests();
    if (handler_depth == 0 && !quit_sent_ && host.QuitRequested()) EndForQuit();
  }
  bool interrupt_flag = true;
  int handler_depth = 0;  // > 0 while a hardware interrupt handler runs
  std::array<Isr, 256> vectors{};

  // Software interrupt services of the BIOS and DOS (INT 10h, 15h, 16h,
  // 21h, 2Fh ...). A vector the program replaced is not called here: the
  // program never hooks these.
  void SoftwareInterrupt(uint8_t n, Registers& r);

  Time Now() const { return sched.Now(); }

  const MachineConfig config;
  Host& host;
  Scheduler sched;
  Memory mem;
  Pic pic;
  Pit pit;
  Keyboard keyboard;
  Vga vga;
  Dma dma;
  SoundBlaster sb;
  Opl2 opl;
  Mixer mixer;
  Bios bios;
  VideoBios video_bios;
  Dos dos;
  Xms xms;
  Runtime rt;

 private:
  Scheduler::Id poweroff_timer_ = -1;
  const bool clock_is_virtual_;  // the host's, asked once
  std::vector<uint8_t> port_map_;  // port -> index into handlers_, 0 = none
  // The FM chip's entry in handlers_ (none: above any index). Programs read
  // its status port in tight loops, so In() calls the chip straight, without
  // the table, while a port still leads to it.
  uint16_t opl_handler_ = 0x100;
  // One entry per mapped range: plain function pointers, which call either
  // the device's members or the functions given to MapPorts.
  struct Handler {
    uint8_t (*in)(const Handler&, uint16_t) = nullptr;
    void (*out)(const Handler&, uint16_t, uint8_t) = nullptr;
    void* device = nullptr;
    InFn fn_in;
    OutFn fn_out;
  };
  void AddHandler(uint16_t first, uint16_t last, Handler h);
  // True when a poll now would do nothing: the host's clock is the
  // machine's, no request can be delivered, and no quit needs asking for
  // (inside a handler, or already sent).
  bool PollIsIdle() const {
    return clock_is_virtual_ && !(interrupt_flag && pic.AnyUnmaskedRequest()) && (handler_depth != 0 || quit_sent_);
  }
  [[gnu::noinline]] uint8_t InAfterPoll(uint16_t port);  // out of line: In() then needs no registers saved
  uint8_t Read(uint16_t port) {
    const uint8_t index = port_map_[port];
    if (index == opl_handler_) return opl.In(port);
    const Handler& h = handlers_[index];
    return h.in(h, port);
  }
  void DeliverRequests();  // runs handlers while a request is deliverable
  [[noreturn]] void EndForQuit();
  std::vector<Handler> handlers_;
  bool powered_off_ = false;
  bool quit_sent_ = false;
};

// The machine the program is running on. Valid only inside Machine::Run.
// Inline: every port access and video memory write of the program starts here.
extern Machine* g_current_machine;
inline Machine& M() { return *g_current_machine; }
bool HasMachine();

// Thrown through the program to end a run; never caught by program code.
struct HaltSignal {};
struct ResetSignal {};
struct PowerOffSignal {};

}  // namespace pc
