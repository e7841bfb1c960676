// INT 16h once the host has no more typed keys (a pipe or a script at its
// end): each question gets one Enter; a question that refuses it and asks
// again waits, idle, for a key from the keyboard or for the end of the run.
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "support/support.h"

namespace {

using pc::kMillisecond;
using pc::kSecond;

uint16_t ReadKey() {
  pc::Registers r;
  r.ah() = 0x00;
  pc::Intr(0x16, r);
  return r.ax;
}

bool KeyWaiting() {
  pc::Registers r;
  r.ah() = 0x01;
  pc::Intr(0x16, r);
  return (r.flags & pc::Registers::kZero) == 0;
}

TEST(EndedInput, EachQuestionGetsOneEnterAndARepeatedQuestionWaitsForAKey) {
  testsupport::Run run;
  run.At(0, [](pc::Machine& m) { m.SetTextInputEnded(true); });
  // The S key pressed on the keyboard at 3 s.
  run.At(3 * kSecond, [](pc::Machine& m) { m.KeyDown(31); });
  run.At(3 * kSecond + 50 * kMillisecond, [](pc::Machine& m) { m.KeyUp(31); });
  std::vector<uint16_t> keys;
  std::vector<pc::Time> when;
  bool waiting_after_enter = true, waiting_after_question = false;
  run.Go([&] {
    pc::Idle();
    pc::Write("First question? ");
    keys.push_back(ReadKey());
    when.push_back(pc::M().Now());
    pc::Write("Second question? ");
    waiting_after_question = KeyWaiting();
    keys.push_back(ReadKey());
    when.push_back(pc::M().Now());
    // The second question did not take the Enter and asks again, writing
    // nothing: no Enter now; the read waits for the S key.
    waiting_after_enter = KeyWaiting();
    keys.push_back(ReadKey());
    when.push_back(pc::M().Now());
  });
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x1C0D, 0x1C0D, 0x1F73}));
  EXPECT_EQ(when[0], when[1]);  // the Enters come at once
  EXPECT_TRUE(waiting_after_question);
  EXPECT_FALSE(waiting_after_enter);
  EXPECT_GE(when[2], 3 * kSecond);  // virtual time went on while it waited
  EXPECT_LT(when[2], 3 * kSecond + 100 * kMillisecond);
}

// The sound dialogue fed "n1" and then nothing (printf 'n1' | pilemax): the
// manual entry takes 1 as the port digit, refuses Enter as an IRQ and waits
// there; --until ends the run.
TEST(EndedInput, TheSoundDialogueWaitsAtTheIrqQuestionUntilTheRunEnds) {
  testsupport::ScratchDir dir;
  dir.Write("PILEMAX.DAT", testsupport::ReadBytes(testsupport::BuiltDataFile()));
  const testsupport::Headless h = testsupport::RunHeadless(dir, "--until 5", "1 type n1\n");
  EXPECT_EQ(h.status, 124) << h.err;
  EXPECT_NE(h.err.find("powered off at 5 s (--until)"), std::string::npos) << h.err;
  EXPECT_NE(h.out.find("Please enter X: 1\r\nIRQ number: "), std::string::npos) << h.out;
  EXPECT_EQ(h.out.substr(h.out.size() - 12), "IRQ number: ") << h.out;
  EXPECT_FALSE(dir.Exists("pilemax.cfg"));  // the dialogue never ended
}

}  // namespace
