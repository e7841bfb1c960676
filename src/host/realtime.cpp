#include "host/realtime.h"

#include <time.h>

#include <algorithm>

namespace host {

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void RealTimeClock::Start(pc::Time virtual_now) {
  base_mono_ = mono_();
  base_virtual_ = virtual_now;
  awake_mono_ = base_mono_ - kSlack;
  skipped_ = 0;
}

pc::Time RealTimeClock::Now(pc::Time current) {
  const int64_t mono = mono_();
  if (mono - awake_mono_ < kSlack) return current;
  const pc::Time host = base_virtual_ + (mono - base_mono_);
  if (host - current > kMaxLag) {
    skipped_ += host - current;
    base_mono_ = mono;
    base_virtual_ = current;
    return current;
  }
  return host;
}

pc::Time RealTimeClock::Reached(pc::Time due) {
  const int64_t mono = mono_();
  awake_mono_ = mono;
  const pc::Time host = base_virtual_ + (mono - base_mono_);
  if (host < due - run_ahead_) return host;  // woken early
  if (host < due) return due;                // ran ahead of the clock
  if (host - due > kMaxLag) {
    skipped_ += host - due;
    base_mono_ = mono;
    base_virtual_ = due;
  }
  return due;
}

pc::Time WakeTime(pc::Time due, pc::Time audio_due, pc::Time next_other, pc::Time now, pc::Time queued,
                  pc::Time reserve) {
  if (due != audio_due || audio_due == pc::kNever) return due;
  const pc::Time latest = std::min(now + queued - reserve, due + kMaxAudioWait);
  return std::max(due, std::min(next_other, latest));
}

void Mailbox::PostFrame(std::vector<uint8_t>& rgb, int width, int height) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    frame_.swap(rgb);
    frame_w_ = width;
    frame_h_ = height;
    frame_new_ = true;
  }
  if (wake_ui) wake_ui();
}

void Mailbox::PostMode(bool graphics) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    mode_ = graphics;
  }
  if (wake_ui) wake_ui();
}

void Mailbox::PostFinished(int status) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    finished_ = status;
  }
  if (wake_ui) wake_ui();
}

void Mailbox::TakeKeys(std::vector<KeyEvent>& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(mu_);
  out.swap(keys_);
  keys_pending_.store(false, std::memory_order_release);
}

bool Mailbox::WaitUntil(int64_t deadline, bool wake_on_quit) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (!keys_.empty() || (wake_on_quit && quit_.load(std::memory_order_acquire))) return true;
    const int64_t now = MonotonicNs();
    if (now >= deadline) return false;
    cv_.wait_for(lock, std::chrono::nanoseconds(deadline - now));
  }
}

void Mailbox::PostKey(int key, bool down) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    keys_.push_back(KeyEvent{key, down});
    keys_pending_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

void Mailbox::RequestQuit() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

bool Mailbox::TakeFrame(std::vector<uint8_t>& rgb, int& width, int& height) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!frame_new_) return false;
  rgb.swap(frame_);
  width = frame_w_;
  height = frame_h_;
  frame_new_ = false;
  return true;
}

std::optional<bool> Mailbox::TakeMode() {
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<bool> m = mode_;
  mode_.reset();
  return m;
}

std::optional<int> Mailbox::Finished() {
  std::lock_guard<std::mutex> lock(mu_);
  return finished_;
}

}  // namespace host
