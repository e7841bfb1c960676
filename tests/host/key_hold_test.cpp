// Key holding: a release that comes within a frame of its press waits, and
// so does everything behind it, so a program that looks at its held keys
// once a retrace sees every key; longer presses pass as they came.
#include <gtest/gtest.h>

#include <vector>

#include "host/key_hold.h"

namespace {

using host::KeyEvent;
using host::KeyHold;
constexpr pc::Time kMs = pc::kMillisecond;

struct Step {
  pc::Time at;
  std::vector<KeyEvent> arrive;  // posted just before `at`
  std::vector<KeyEvent> applied;  // what Take gives at `at`
  pc::Time next;                  // and when it asks to be called again
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

bool Same(const std::vector<KeyEvent>& a, const std::vector<KeyEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].down != b[i].down) return false;
  }
  return true;
}

TEST(KeyHold, ReleasesWaitUntilTheKeyWasDownAFrame) {
  const KeyEvent esc_down{1, true}, esc_up{1, false}, a_down{30, true}, a_up{30, false};
  const pc::Time hold = KeyHold::kMinHold;
  const Case cases[] = {
      {"a press and its release together: the release waits a frame",
       {{100 * kMs, {esc_down, esc_up}, {esc_down}, 100 * kMs + hold},
        {100 * kMs + hold, {}, {esc_up}, pc::kNever}}},
      {"a 6 ms tap: the release waits, a wake before its time gives nothing",
       {{100 * kMs, {esc_down}, {esc_down}, pc::kNever},
        {106 * kMs, {esc_up}, {}, 100 * kMs + hold},
        {110 * kMs, {}, {}, 100 * kMs + hold},
        {100 * kMs + hold, {}, {esc_up}, pc::kNever}}},
      {"a press held longer than a frame passes unchanged",
       {{100 * kMs, {esc_down}, {esc_down}, pc::kNever},
        {100 * kMs + hold, {esc_up}, {esc_up}, pc::kNever},
        {200 * kMs, {esc_down}, {esc_down}, pc::kNever},
        {300 * kMs, {esc_up}, {esc_up}, pc::kNever}}},
      {"events behind a waiting release keep their order",
       {{100 * kMs, {esc_down, esc_up, a_down, esc_down}, {esc_down}, 100 * kMs + hold},
        {100 * kMs + hold, {}, {esc_up, a_down, esc_down}, pc::kNever},
        {100 * kMs + hold + 1, {esc_up}, {}, 100 * kMs + 2 * hold},
        {100 * kMs + 2 * hold, {a_up}, {esc_up, a_up}, pc::kNever}}},
      {"a release of a key never pressed, and wake-ups, pass at once",
       {{100 * kMs, {a_up, KeyEvent{0, false}}, {a_up, KeyEvent{0, false}}, pc::kNever}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyHold h;
    std::vector<KeyEvent> out;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.at);
      h.Add(s.arrive);
      EXPECT_EQ(h.Take(s.at, out), s.next);
      EXPECT_TRUE(Same(out, s.applied));
    }
    EXPECT_TRUE(h.Empty());
  }
}

TEST(KeyHold, OutOfRangeKeysPassWithoutTouchingTheTables) {
  KeyHold h;
  std::vector<KeyEvent> out;
  h.Add({KeyEvent{-5, true}, KeyEvent{-5, false}, KeyEvent{4096, true}, KeyEvent{4096, false}});
  EXPECT_EQ(h.Take(0, out), pc::kNever);
  EXPECT_EQ(out.size(), 4u);
}

}  // namespace
