#include "pc/pic.h"

#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {

// ---- one 8259A ------------------------------------------------------------

void Pic8259::Reset(uint8_t vector_base, uint8_t mask, uint8_t icw3) {
  irr_ = isr_ = 0;
  imr_ = mask;
  base_ = vector_base;
  icw3_ = icw3;
  single_ = false;
  read_isr_ = false;
  init_step_ = 0;
  icw4_ = false;
}

int Pic8259::Pending(uint8_t extra) const {
  const uint8_t requests = irr_ | extra;
  for (int i = 0; i < 8; ++i) {
    const uint8_t bit = uint8_t(1u << i);
    if (isr_ & bit) return -1;  // this line and those below wait for its EOI
    if ((requests & bit) && !(imr_ & bit)) return i;
  }
  return -1;
}

void Pic8259::Acknowledge(int line) {
  const uint8_t bit = uint8_t(1u << (line & 7));
  irr_ &= uint8_t(~bit);
  isr_ |= bit;
}

uint8_t Pic8259::In(bool odd, uint8_t extra) const {
  if (odd) return imr_;
  return read_isr_ ? isr_ : uint8_t(irr_ | extra);
}

void Pic8259::Out(bool odd, uint8_t v) {
  if (!odd) {
    if (v & 0x10) {  // ICW1: start of initialisation
      init_step_ = 1;
      icw4_ = (v & 0x01) != 0;
      single_ = (v & 0x02) != 0;
      imr_ = 0;
      isr_ = 0;
      read_isr_ = false;
      return;
    }
    if ((v & 0x18) == 0x08) {  // OCW3
      if (v & 0x02) read_isr_ = (v & 0x01) != 0;
      return;
    }
    // OCW2
    const uint8_t cmd = v & 0xE0;
    if (cmd == 0x20) {  // non-specific EOI: clear the highest in-service bit
      for (int i = 0; i < 8; ++i) {
        if (isr_ & (1u << i)) {
          isr_ &= uint8_t(~(1u << i));
          break;
        }
      }
    } else if (cmd == 0x60) {  // specific EOI
      isr_ &= uint8_t(~(1u << (v & 7)));
    }
    return;
  }
  switch (init_step_) {
    case 1:  // ICW2
      base_ = v & 0xF8;
      init_step_ = !single_ ? 2 : icw4_ ? 3 : 0;
      break;
    case 2:  // ICW3
      icw3_ = v;
      init_step_ = icw4_ ? 3 : 0;
      break;
    case 3:  // ICW4: 8086 mode is all the PC uses
      init_step_ = 0;
      break;
    default:  // OCW1
      imr_ = v;
      break;
  }
}

// ---- the pair ---------------------------------------------------------------

void Pic::Attach(Machine& m) {
  m.MapDevice(port::kPicCommand, port::kPicData, *this);
  m.MapDevice(port::kPic2Command, port::kPic2Data, *this);
}

void Pic::Reset() {
  master_.Reset(0x08, kMasterMask, uint8_t(1u << kCascadeLine));
  slave_.Reset(0x70, kSlaveMask, kCascadeLine);
}

bool Pic::Cascaded() const {
  return !master_.Single() && (master_.Icw3() & (1u << kCascadeLine)) != 0 && !slave_.Single() &&
         (slave_.Icw3() & 7) == kCascadeLine;
}

uint8_t Pic::CascadeRequest() const {
  // The slave's INT output follows its state: it rises while the slave has
  // a request it may pass on and falls when that request is masked or
  // served, so the master never sees a request the slave no longer has.
  return Cascaded() && slave_.Pending() >= 0 ? uint8_t(1u << kCascadeLine) : 0;
}

void Pic::Raise(int irq) {
  if (irq == kCascadeLine) irq = 9;  // the bus's IRQ 2 pin is the slave's line 1
  if (irq < 8) {
    master_.Raise(irq);
  } else if (irq < 16) {
    slave_.Raise(irq - 8);
  }
}

int Pic::Prioritise() const {
  const int line = master_.Pending(CascadeRequest());
  if (line != kCascadeLine || CascadeRequest() == 0) return line;
  return 8 + slave_.Pending();
}

int Pic::Acknowledge() {
  const int irq = Pending();
  if (irq < 0) return irq;
  if (irq < 8) {
    master_.Acknowledge(irq);
  } else {
    master_.Acknowledge(kCascadeLine);
    slave_.Acknowledge(irq - 8);
  }
  return irq;
}

uint8_t Pic::Vector(int irq) const {
  return irq < 8 ? uint8_t(master_.VectorBase() + irq) : uint8_t(slave_.VectorBase() + (irq - 8));
}

uint8_t Pic::In(uint16_t port) {
  if (port < port::kPic2Command) return master_.In(port & 1, CascadeRequest());
  return slave_.In(port & 1);
}

void Pic::Out(uint16_t port, uint8_t v) {
  if (port < port::kPic2Command) {
    master_.Out(port & 1, v);
  } else {
    slave_.Out(port & 1, v);
  }
}

}  // namespace pc
