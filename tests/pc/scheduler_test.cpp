#include <gtest/gtest.h>

#include "pc/scheduler.h"

TEST(Scheduler, RunsTimersInTimeOrderAndTiesInRegistrationOrder) {
  pc::Scheduler s;
  std::vector<int> order;
  auto a = s.Add("a", [&](pc::Time) { order.push_back(1); });
  auto b = s.Add("b", [&](pc::Time) { order.push_back(2); });
  auto c = s.Add("c", [&](pc::Time) { order.push_back(3); });
  s.Set(c, 10);
  s.Set(b, 20);
  s.Set(a, 20);
  EXPECT_EQ(s.Next(), 10);
  s.RunUntil(20);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(s.Now(), 20);
  EXPECT_EQ(s.Next(), pc::kNever);
}

TEST(Scheduler, FindsTimersByNameAndTheNextEventBesidesOne) {
  pc::Scheduler s;
  auto audio = s.Add("audio", [](pc::Time) {});
  auto edge = s.Add("edge", [](pc::Time) {});
  EXPECT_EQ(s.Find("audio"), audio);
  EXPECT_EQ(s.Find("edge"), edge);
  EXPECT_EQ(s.Find("aud"), -1);
  EXPECT_EQ(s.NextExcept(audio), pc::kNever) << "nothing armed";
  s.Set(audio, 5);
  EXPECT_EQ(s.NextExcept(audio), pc::kNever) << "only the skipped one armed";
  s.Set(edge, 14);
  EXPECT_EQ(s.Next(), 5);
  EXPECT_EQ(s.NextExcept(audio), 14);
  EXPECT_EQ(s.NextExcept(edge), 5);
  EXPECT_EQ(s.NextExcept(-1), 5) << "no timer skipped";
}
