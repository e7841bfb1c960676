// The interrupt controllers of an AT: two 8259As. The master at 20h/21h
// serves IRQ 0..7 on vectors 08h..0Fh; the slave at A0h/A1h serves IRQ 8..15
// on vectors 70h..77h and signals the master on its line 2 (the cascade).
// Edge-triggered requests, a mask register per chip, in-service bits cleared
// by an end of interrupt (non-specific 20h or specific 60h + line), fully
// nested priority with line 0 highest. The ISA bus line IRQ 2 reaches the
// slave's line 1 (IRQ 9), as on every AT.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

// One 8259A.
class Pic8259 {
 public:
  // Power-on programming: vectors from vector_base, the mask, ICW3 (the
  // master's slave lines, or the slave's own number), cascade mode.
  void Reset(uint8_t vector_base, uint8_t mask, uint8_t icw3);

  void Raise(int line) { irr_ |= uint8_t(1u << (line & 7)); }
  // The highest-priority request that may interrupt now, or -1: unmasked,
  // and above every line in service. `extra` are request bits driven from
  // outside (the master's cascade input).
  int Pending(uint8_t extra = 0) const;
  // INTA: the line moves from request to in-service.
  void Acknowledge(int line);

  uint8_t Mask() const { return imr_; }
  uint8_t InService() const { return isr_; }
  uint8_t Requests() const { return irr_; }
  uint8_t VectorBase() const { return base_; }
  // Lines that have a slave behind them (master) or the line of the master
  // this chip answers for (slave), from ICW3; single mode has neither.
  bool Single() const { return single_; }
  uint8_t Icw3() const { return icw3_; }

  // `odd`: the chip's second port (21h, A1h).
  uint8_t In(bool odd, uint8_t extra = 0) const;
  void Out(bool odd, uint8_t v);

 private:
  uint8_t irr_ = 0, isr_ = 0, imr_ = 0;
  uint8_t base_ = 0x08;
  uint8_t icw3_ = 0;
  bool single_ = false;
  bool read_isr_ = false;
  int init_step_ = 0;  // ICW2..ICW4 expected after an ICW1
  bool icw4_ = false;
};

// The pair as the machine sees it. IRQ numbers are 0..15; the master's
// accessors (Mask, InService, Requests, VectorBase) keep their one-chip
// meaning, the slave is reached through Slave().
class Pic {
 public:
  // The slave's line the master's cascade input (line 2) is wired to.
  static constexpr int kCascadeLine = 2;
  // Masks at power-on, as the BIOS leaves them: the master has the timer,
  // keyboard, cascade and diskette (IRQ 6) open; the slave only the real-time
  // clock (IRQ 8).
  static constexpr uint8_t kMasterMask = 0xB8;
  static constexpr uint8_t kSlaveMask = 0xFE;

  void Attach(Machine& m);
  void Reset();

  // A rising edge on ISA line irq (0..15; 2 is wired to 9).
  void Raise(int irq);
  // Highest-priority deliverable irq 0..15, or -1. Without an unmasked
  // request on either chip nothing can be deliverable: that answer costs a
  // few instructions, as the machine asks at every port access.
  int Pending() const { return AnyUnmaskedRequest() ? Prioritise() : -1; }
  bool AnyUnmaskedRequest() const {
    return ((master_.Requests() & ~master_.Mask()) | (slave_.Requests() & ~slave_.Mask())) != 0;
  }
  int Acknowledge();    // INTA: moves it from request to in-service
  uint8_t Vector(int irq) const;  // the vector the controllers give for irq

  uint8_t Mask() const { return master_.Mask(); }
  uint8_t InService() const { return master_.InService(); }
  uint8_t Requests() const { return uint8_t(master_.Requests() | CascadeRequest()); }
  uint8_t VectorBase() const { return master_.VectorBase(); }
  const Pic8259& Master() const { return master_; }
  const Pic8259& Slave() const { return slave_; }

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t v);

 private:
  // Whether the slave is wired up as both chips were told (cascade mode,
  // the master's ICW3 names line 2, the slave's ICW3 says 2).
  bool Cascaded() const;
  int Prioritise() const;  // Pending() when some request is unmasked
  // The slave's INT output as the master's line-2 request bit.
  uint8_t CascadeRequest() const;

  Pic8259 master_, slave_;
};

}  // namespace pc
