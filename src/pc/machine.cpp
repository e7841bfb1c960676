#include "pc/machine.h"

#include <cstdio>
#include <string>

#include "pc/pc.h"

namespace pc {

Machine* g_current_machine = nullptr;

bool HasMachine() { return g_current_machine != nullptr; }

Machine::Machine(const MachineConfig& cfg, Host& h)
    : config(cfg), host(h), clock_is_virtual_(h.ClockIsVirtual()), port_map_(0x10000, 0) {
  AddHandler(0, 0, Handler{});  // index 0: nothing on the bus
  poweroff_timer_ = sched.Add("poweroff", [this](Time) {
    powered_off_ = true;
    throw PowerOffSignal{};
  });
  pic.Attach(*this);
  pit.Attach(*this);
  keyboard.Attach(*this);
  vga.Attach(*this);
  dma.Attach(*this);
  sb.Attach(*this);
  opl.Attach(*this);
  mixer.Attach(*this);
  bios.Attach(*this);
  video_bios.Attach(*this);
  dos.Attach(*this);
  xms.Attach(*this);
  rt.Attach(*this);
}

Machine::~Machine() {
  if (g_current_machine == this) g_current_machine = nullptr;
}

void Machine::AddHandler(uint16_t first, uint16_t last, Handler h) {
  if (h.in == nullptr) {
    h.in = [](const Handler& self, uint16_t p) -> uint8_t { return self.fn_in ? self.fn_in(p) : 0xFF; };
  }
  if (h.out == nullptr) {
    h.out = [](const Handler& self, uint16_t p, uint8_t v) {
      if (self.fn_out) self.fn_out(p, v);
    };
  }
  handlers_.push_back(std::move(h));
  const auto index = static_cast<uint8_t>(handlers_.size() - 1);
  for (uint32_t p = first; p <= last; ++p) port_map_[p] = index;
}

void Machine::MapPorts(uint16_t first, uint16_t last, InFn in, OutFn out) {
  Handler h;
  h.fn_in = std::move(in);
  h.fn_out = std::move(out);
  AddHandler(first, last, std::move(h));
}

void Machine::UnmapPorts(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) port_map_[p] = 0;
}

// A read whose poll has nothing to do (the FM chip's status read in a
// timer handler, dozens of times per register write) is answered without
// a call of its own; every other read polls first.
uint8_t Machine::In(uint16_t port) {
  if (!PollIsIdle()) return InAfterPoll(port);
  return Read(port);
}

uint8_t Machine::InAfterPoll(uint16_t port) {
  Poll();
  return Read(port);
}

void Machine::Out(uint16_t port, uint8_t v) {
  Poll();
  const Handler& h = handlers_[port_map_[port]];
  h.out(h, port, v);
  // A write that unmasks a waiting request or ends an interrupt (21h, 20h)
  // lets the request in right after the instruction, as on the hardware.
  if (interrupt_flag && pic.Pending() >= 0) DeliverInterrupts();
}

void Machine::PowerOffAt(Time t) { sched.Set(poweroff_timer_, t); }

void Machine::KeyDown(int key) { keyboard.KeyDown(key); }
void Machine::KeyUp(int key) { keyboard.KeyUp(key); }
void Machine::ReleaseAllKeys() { keyboard.ReleaseAll(); }
void Machine::TypeKey(uint16_t keystroke) { bios.PushKey(keystroke); }
void Machine::SetTextInputEnded(bool ended) { bios.keys_exhausted = ended; }
bool Machine::GraphicsMode() const { return vga.Graphics(); }
bool Machine::RenderPicture(std::vector<uint8_t>& rgb, int& width, int& height) const {
  return vga.RenderRgb(rgb, width, height);
}
Scheduler::Id Machine::AddTimer(std::string name, Scheduler::Callback cb) {
  return sched.Add(std::move(name), std::move(cb));
}
void Machine::SetTimer(Scheduler::Id id, Time due) { sched.Set(id, due); }

void Machine::DeliverRequests() {
  while (interrupt_flag) {
    const int irq = pic.Acknowledge();
    if (irq < 0) break;
    const Isr handler = vectors[pic.Vector(irq)];
    interrupt_flag = false;
    ++handler_depth;
    if (handler != nullptr) handler();
    --handler_depth;
    interrupt_flag = true;
  }
}

void Machine::EndForQuit() {
  quit_sent_ = true;
  Halt(0);
}

void Machine::Idle() {
  if (interrupt_flag && pic.Pending() >= 0) {
    DeliverInterrupts();
    return;
  }
  const Time next = sched.Next();
  if (next == kNever) throw PowerOffSignal{};  // nothing can ever happen again
  const Time reached = host.WaitUntil(*this, next);
  sched.RunUntil(reached > sched.Now() ? reached : sched.Now());
  DeliverInterrupts();
}

void Machine::SoftwareInterrupt(uint8_t n, Registers& r) {
  switch (n) {
    case 0x10: video_bios.Int10(r); break;
    case 0x15: bios.Int15(r); break;
    case 0x16: bios.Int16(r); break;
    case 0x21: dos.Int21(r); break;
    case 0x2F: xms.Int2F(r); break;
    default: break;  // services the program never calls: registers unchanged
  }
}

RunResult Machine::Run(std::function<void()> program) {
  g_current_machine = this;
  interrupt_flag = true;
  handler_depth = 0;
  quit_sent_ = false;
  powered_off_ = false;
  vectors.fill(nullptr);
  mem.Reset();
  pic.Reset();
  pit.Reset();
  keyboard.Reset();
  vga.Reset();
  dma.Reset();
  sb.Reset();
  opl.Reset();
  mixer.Reset();
  bios.Reset();
  video_bios.Reset();
  dos.Reset();
  xms.Reset();
  rt.Reset();

  RunResult result;
  try {
    try {
      program();
      Halt(0);
    } catch (HaltSignal&) {
    }
    quit_sent_ = true;  // the program is ending already
    interrupt_flag = true;
    handler_depth = 0;
    result.exit_code = rt.RunExitChain();
    result.end = RunResult::End::kExit;
  } catch (ResetSignal&) {
    result.end = RunResult::End::kReset;
    result.exit_code = 0;
  } catch (PowerOffSignal&) {
    result.end = RunResult::End::kPowerOff;
    result.exit_code = 124;
  }
  g_current_machine = nullptr;
  return result;
}

// ---- the program's processor functions ----------------------------------

uint8_t inp(uint16_t port) { return M().In(port); }
void outp(uint16_t port, uint8_t value) { M().Out(port, value); }
void Idle() { M().Idle(); }
void cli() { M().interrupt_flag = false; }
void sti() { M().interrupt_flag = true; }
bool InterruptsEnabled() { return M().interrupt_flag; }
Isr GetIntVec(uint8_t n) { return M().vectors[n]; }
void SetIntVec(uint8_t n, Isr handler) { M().vectors[n] = handler; }

void CallIsr(Isr handler) {
  Machine& m = M();
  const bool saved = m.interrupt_flag;
  m.interrupt_flag = false;
  if (handler != nullptr) handler();
  m.interrupt_flag = saved;
}

void Intr(uint8_t n, Registers& r) { M().SoftwareInterrupt(n, r); }

void CallFar(Far entry, Registers& r) {
  Machine& m = M();
  if (entry == Xms::kEntry && m.xms.Present()) {
    m.xms.Call(r);
    return;
  }
  // A far call into memory that holds no code: the machine hangs or resets.
  m.host.Notice("far call to an address without code; the machine resets");
  throw ResetSignal{};
}

void JumpToReset() {
  M().host.Notice("the machine restarts (jump to FFFF:0000)");
  throw ResetSignal{};
}

// ---- run-time: program end ----------------------------------------------

ExitProcFn& ExitProc() { return M().rt.exit_proc; }
uint16_t& ExitCode() { return M().rt.exit_code; }
Far& ErrorAddr() { return M().rt.error_addr; }

void Halt(uint16_t code) {
  Runtime& rt = M().rt;
  rt.exit_code = code;
  rt.error_addr = Far{};
  throw HaltSignal{};
}

void RunError(uint16_t code) {
  Runtime& rt = M().rt;
  rt.exit_code = code;
  // The address of the failing call is not meaningful here; any non-null
  // value tells the exit chain that this end is a run-time error.
  rt.error_addr = Far{0x0001, 0x0000};
  throw HaltSignal{};
}

int Runtime::RunExitChain() {
  while (exit_proc != nullptr) {
    const ExitProcFn p = exit_proc;
    exit_proc = nullptr;
    try {
      p();
    } catch (HaltSignal&) {
    }
  }
  if (!error_addr.IsNull()) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.\r\n", exit_code, error_addr.seg,
                  error_addr.off);
    Write(line);
  }
  return exit_code;
}

}  // namespace pc
