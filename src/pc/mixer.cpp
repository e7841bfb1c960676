#include "pc/mixer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "pc/machine.h"

namespace pc {

namespace {

constexpr int64_t kChunkSamples = Opl2::kRate;  // chip samples a chunk of the workers' work spans
constexpr size_t kMaxChunksInFlight = 4;        // the machine's thread waits beyond this

}  // namespace

  // One block as OnBlock saw it, or a change of the voice's filter.
struct Mixer::Block {
    Time last = 0;
    int64_t fm_end = 0;  // the chip samples rendered at the block
    uint32_t dac_points = 0;
    int fm_volume = kFullVolume, dac_volume = kFullVolume;
    int8_t filter = -1;  // 0 or 1: the filter switched (no block)
  };
struct Mixer::Chunk {
    int64_t start = 0, end = 0;  // chip samples
    std::vector<Opl2::LogEntry> log;
    std::vector<Block> blocks;
    std::vector<DacPoint> dac;
    std::vector<std::vector<int32_t>> parts;  // per FM thread
    int fm_done = 0;
    bool summed = false;  // every share done and added into parts[0]
    // The first chunk after a (re)start carries the states to begin from.
    bool restart = false;
    OplCore core;
    MixState mix;
  };


// The workers: FM threads, each rendering its channels of every chunk on a
// core of its own fed the whole log, and the mix thread, which takes the
// chunks in order once every FM thread is done with them.
class Mixer::Pipeline {
 public:
  Pipeline(Machine& m, int fm_threads) : host_(m.host), fm_threads_(fm_threads) {
    for (int w = 0; w < fm_threads_; ++w) {
      // Channels split as evenly as they go: 0-1, 2-3, 4-5, 6-8 for four.
      uint16_t mask = 0;
      for (int c = 9 * w / fm_threads_; c < 9 * (w + 1) / fm_threads_; ++c) mask = uint16_t(mask | (1u << c));
      threads_.emplace_back([this, w, mask] { FmLoop(w, mask); });
    }
    threads_.emplace_back([this] { MixLoop(); });
  }

  ~Pipeline() { Stop(); }

  int FmThreads() const { return fm_threads_; }

  // An empty chunk, with the buffers of one already mixed where there is
  // one: freeing and allocating them anew for every chunk cost more than the
  // mix (the allocator hands big blocks back to the system, which flushes
  // every core's address translations).
  std::unique_ptr<Chunk> NewChunk() {
    std::unique_ptr<Chunk> c;
    {
      std::lock_guard lock(mu_);
      if (!spare_.empty()) {
        c = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!c) return std::make_unique<Chunk>();
    c->start = c->end = 0;
    c->log.clear();
    c->blocks.clear();
    c->dac.clear();
    c->fm_done = 0;
    c->summed = false;
    c->restart = false;
    return c;
  }

  void Submit(std::unique_ptr<Chunk> c) {
    c->parts.resize(size_t(fm_threads_));
    {
      std::unique_lock lock(mu_);
      space_.wait(lock, [&] { return queue_.size() < kMaxChunksInFlight; });
      queue_.push_back(std::move(c));
      ++submitted_;
    }
    // One FM thread woken here; it wakes the others (each wake-up costs the
    // caller a system call, and this is the machine's thread).
    work_.notify_one();
  }

  // Waits for every chunk submitted to be mixed and delivered, then ends
  // the threads.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      stopping_ = true;
    }
    work_.notify_all();
    done_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void FmLoop(int w, uint16_t mask) {
    OplCore core;
    uint64_t next = 0;
    for (;;) {
      Chunk* c = nullptr;
      {
        std::unique_lock lock(mu_);
        work_.wait(lock, [&] { return next < submitted_ || stopping_; });
        if (next >= submitted_) return;
        c = queue_[size_t(next - popped_)].get();
      }
      work_.notify_all();  // the others waiting for this chunk
      if (c->restart) {
        core = c->core;
        core.SetChannels(mask);
      }
      std::vector<int32_t>& part = c->parts[size_t(w)];
      part.resize(size_t(c->end - c->start));
      Opl2::Replay(core, c->log.data(), c->log.size(), c->start, c->end, part.data());
      ++next;
      bool last = false;
      {
        std::lock_guard lock(mu_);
        last = ++c->fm_done == fm_threads_;
      }
      if (!last) continue;
      // The last share done sums them all into the first, on this core
      // rather than the mix thread's, which is the busier.
      int32_t* sum = c->parts[0].data();
      for (size_t w = 1; w < c->parts.size(); ++w) {
        const int32_t* share = c->parts[w].data();
        for (size_t i = 0, n = c->parts[0].size(); i < n; ++i) sum[i] += share[i];
      }
      {
        std::lock_guard lock(mu_);
        c->summed = true;
      }
      done_.notify_all();
    }
  }

  void MixLoop() {
    MixState mix;
    std::vector<int32_t> fm;  // chip samples [fm_base, fm_base + fm.size())
    int64_t fm_base = 0;
    std::deque<DacPoint> dac;
    std::vector<int16_t> out;
    for (;;) {
      Chunk* c = nullptr;
      {
        std::unique_lock lock(mu_);
        done_.wait(lock, [&] { return (!queue_.empty() && queue_.front()->summed) || (stopping_ && queue_.empty()); });
        if (queue_.empty()) return;
        c = queue_.front().get();
      }
      if (c->restart) {
        mix = c->mix;
        fm.clear();
        fm_base = c->start;
        dac.clear();
      }
      // The chunk's samples follow the held ones.
      fm.resize(size_t(c->start - fm_base));
      fm.insert(fm.end(), c->parts[0].begin(), c->parts[0].end());
      size_t next_dac = 0;
      int64_t base = fm_base;  // the held samples' first, as the device would have it
      for (const Block& b : c->blocks) {
        if (b.filter >= 0) {
          mix.filter.Design(b.filter ? mix.rate : 0, kDacCutoffHz);
          continue;
        }
        for (uint32_t k = 0; k < b.dac_points; ++k) {
          if (dac.size() >= SoundBlaster::kMaxDacPoints) dac.pop_front();
          dac.push_back(c->dac[next_dac++]);
        }
        const FmView view{fm.data() + (base - fm_base), base, b.fm_end};
        int64_t keep = -1;
        const size_t frames = MixFrames(mix, b.last, view, dac, b.fm_volume, b.dac_volume, out, keep);
        if (keep > base) base += std::min(keep - base, b.fm_end - base);
        if (frames > 0) host_.Audio(out.data(), frames);
      }
      fm.erase(fm.begin(), fm.begin() + (base - fm_base));
      fm_base = base;
      {
        std::lock_guard lock(mu_);
        spare_.push_back(std::move(queue_.front()));
        queue_.pop_front();
        ++popped_;
      }
      space_.notify_all();
    }
  }

  Host& host_;
  const int fm_threads_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable work_, done_, space_;
  std::deque<std::unique_ptr<Chunk>> queue_;
  std::vector<std::unique_ptr<Chunk>> spare_;  // mixed, for NewChunk
  uint64_t submitted_ = 0, popped_ = 0;
  bool stopping_ = false;
};

Mixer::Mixer() = default;
Mixer::~Mixer() { Finish(); }

void Mixer::Attach(Machine& m) {
  m_ = &m;
  timer_ = m.sched.Add("audio", [this](Time due) { OnBlock(due); });
  Reset();
}

void Mixer::SetWorkers(int n) {
  workers_ = std::max(0, n);
  Reset();
}

void Mixer::Reset() {
  // Blocks already taken from the sources are delivered first, as they
  // were in direct mode.
  Finish();
  rate_ = std::max(0, m_->host.AudioRate());
  const bool on = rate_ > 0;
  m_->opl.SetSynthesis(on);
  m_->sb.SetSynthesis(on);
  m_->opl.SetDeferred(on && workers_ > 0);
  mix_ = MixState{};
  mix_.rate = rate_;
  mix_.filter.Design(filter_on_ ? rate_ : 0, kDacCutoffHz);
  t0_ = m_->Now();
  block_ = 0;
  SeekFrameTime(t0_);
  finished_ = false;
  if (on && workers_ > 0) {
    pipeline_ = std::make_unique<Pipeline>(*m_, workers_);
    pending_ = std::make_unique<Chunk>();
    pending_->restart = true;
    pending_->core = m_->opl.Core();
    pending_->mix = mix_;
    pending_->start = m_->opl.End();
  }
  if (on) {
    m_->sched.Set(timer_, t0_ + kBlock);
  } else {
    m_->sched.Cancel(timer_);
  }
}

void Mixer::Cut() {
  if (!pending_) return;
  Chunk& c = *pending_;
  c.end = c.start;
  for (auto it = c.blocks.rbegin(); it != c.blocks.rend(); ++it) {
    if (it->filter < 0) {
      c.end = it->fm_end;
      break;
    }
  }
  std::vector<Opl2::LogEntry>& log = m_->opl.Log();
  const auto split = std::find_if(log.begin(), log.end(), [&](const Opl2::LogEntry& e) { return e.at > c.end; });
  c.log.assign(log.begin(), split);
  log.erase(log.begin(), split);
  const int64_t end = c.end;
  pipeline_->Submit(std::move(pending_));
  pending_ = pipeline_->NewChunk();
  pending_->start = end;
}

void Mixer::Finish() {
  if (pipeline_) {
    if (pending_ && !pending_->blocks.empty()) Cut();
    pipeline_->Stop();
    pipeline_.reset();
    pending_.reset();
    finished_ = true;
  }
}

// The time of output frame n is t0 + floor(n * 1e9 / rate), and its place
// on the chip's clock tau * 49,716 / 1e9 as a sample index and a remainder.
// Both are kept as running sums from one frame to the next, exactly equal
// to the products and quotients, so a frame costs no wide division.
void Mixer::SeekFrameTime(Time t0) {
  MixState& s = mix_;
  if (s.rate <= 0) return;
  s.step = kSecond / s.rate;
  s.step_rem = kSecond % s.rate;
  s.tau = t0 + NthEvent(s.frame, s.rate, 1);
  s.tau_rem = int64_t((Int128(s.frame) * kSecond) % s.rate);
  const Int128 pos = Int128(s.tau) * Opl2::kRate;
  s.chip_index = int64_t(pos / kSecond);
  s.chip_rem = int64_t(pos % kSecond);
  s.chip_step = s.step * Opl2::kRate / kSecond;
  s.chip_step_rem = s.step * Opl2::kRate % kSecond;
}

void Mixer::StepFrameTime(MixState& s) {
  // Without branches: whether a step carries follows no pattern the
  // processor could learn (at 44,100 Hz the carries repeat every 441
  // frames). The chip position moves by the step's whole samples and
  // remainder, plus one chip rate's worth of remainder for the extra
  // nanosecond; the remainder then holds less than two seconds and a chip
  // rate, so two compares bring it below a second again, with no division
  // in the chain from one frame to the next.
  s.tau_rem += s.step_rem;
  const bool carry = s.tau_rem >= s.rate;
  s.tau_rem -= carry ? s.rate : 0;
  s.tau += s.step + (carry ? 1 : 0);
  s.chip_rem += s.chip_step_rem + (carry ? Opl2::kRate : 0);
  const bool over1 = s.chip_rem >= kSecond;
  s.chip_rem -= over1 ? kSecond : 0;
  const bool over2 = s.chip_rem >= kSecond;
  s.chip_rem -= over2 ? kSecond : 0;
  s.chip_index += s.chip_step + int64_t(over1) + int64_t(over2);
}

void Mixer::SetDacFilter(bool on) {
  filter_on_ = on;
  if (pending_) {
    Block b;
    b.filter = on ? 1 : 0;
    pending_->blocks.push_back(b);
    return;
  }
  mix_.filter.Design(filter_on_ ? rate_ : 0, kDacCutoffHz);
}

void Mixer::LowPass::Design(int rate, int cutoff_hz) {
  Clear();
  active_ = rate > 0 && cutoff_hz > 0 && double(cutoff_hz) < 0.45 * rate;
  if (!active_) return;
  // Bilinear transform with the cutoff prewarped, Q = 1/sqrt(2).
  const double k = std::tan(M_PI * cutoff_hz / rate);
  const double q = 1 / std::sqrt(2.0);
  const double norm = 1 / (1 + k / q + k * k);
  auto fixed = [](double c) { return int64_t(std::llround(c * (1 << 28))); };
  b0_ = fixed(k * k * norm);
  b1_ = 2 * b0_;
  b2_ = b0_;
  a1_ = fixed(2 * (k * k - 1) * norm);
  a2_ = fixed((1 - k / q + k * k) * norm);
}

int32_t Mixer::LowPass::Step(int32_t level) {
  const int32_t x = level * 65536;
  if (!active_) return x;
  // At rest (the voice silent long enough) the output is 0 and stays so:
  // most frames of a game's mix, skipped without the five products.
  if ((x | x1_ | x2_ | y1_ | y2_) == 0) return 0;
  const int64_t acc = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
  // Rounded to nearest; the arithmetic shift floors negative sums alike.
  const int32_t y = int32_t((acc + (int64_t(1) << 27)) >> 28);
  x2_ = x1_;
  x1_ = x;
  y2_ = y1_;
  y1_ = y;
  return y;
}

void Mixer::DacRamp::Set(int32_t dv, Time span) {
  static_assert(kMaxDacGap < (Time(1) << 18));
  negative_ = dv < 0;
  abs_dv_ = uint64_t(negative_ ? -int64_t(dv) : int64_t(dv));
  if (span == span_[0]) return;
  std::swap(span_[0], span_[1]);
  std::swap(recip_[0], recip_[1]);
  if (span == span_[0]) return;
  span_[0] = span;
  recip_[0] = ((uint64_t(1) << kBits) + uint64_t(span) - 1) / uint64_t(span);
}

void Mixer::SetVolumes(int fm_percent, int dac_percent) {
  fm_volume_ = std::clamp(fm_percent, 0, kFullVolume);
  dac_volume_ = std::clamp(dac_percent, 0, kFullVolume);
}

int16_t Mixer::Mix(int32_t fm, int32_t voice) {
  const int64_t v = ((int64_t(fm) * kFmGainNum) >> kFmGainShift) + ((int64_t(voice) * kDacGain + 32768) >> 16);
  return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

void Mixer::OnBlock(Time due) {
  ++block_;
  m_->sched.Set(timer_, t0_ + (block_ + 1) * kBlock);
  Opl2& opl = m_->opl;
  SoundBlaster& sb = m_->sb;
  opl.SyncTo(due);
  sb.SyncTo(due);
  std::deque<DacPoint>& dac = sb.Dac();
  if (finished_) return;
  if (pending_) {
    // The block's sources go to the workers: the DAC steps taken out of the
    // card, the chip's position; the samples come from the log.
    Block b;
    b.last = due - kLatency;
    b.fm_end = opl.End();
    b.dac_points = uint32_t(dac.size());
    b.fm_volume = fm_volume_;
    b.dac_volume = dac_volume_;
    pending_->blocks.push_back(b);
    pending_->dac.insert(pending_->dac.end(), dac.begin(), dac.end());
    dac.clear();
    if (b.fm_end - pending_->start >= kChunkSamples) Cut();
    return;
  }
  const FmView fm{opl.Rendered(), opl.Base(), opl.End()};
  int64_t keep = -1;
  const size_t frames = MixFrames(mix_, due - kLatency, fm, dac, fm_volume_, dac_volume_, out_, keep);
  if (keep >= 0) opl.DiscardBefore(keep);
  if (frames > 0) m_->host.Audio(out_.data(), frames);
}

size_t Mixer::MixFrames(MixState& state, Time last, const FmView& fmv, std::deque<DacPoint>& dac, int fm_volume,
                        int dac_volume, std::vector<int16_t>& out_buf, int64_t& keep_out) {
  keep_out = -1;
  if (state.tau > last) return 0;
  // The running state in a local copy, written back at the end: the loop
  // then keeps it in registers instead of storing it at every frame.
  MixState s = state;
  int64_t keep = -1;
  // Frames in this block: those with tau <= last; at most one more than the
  // block's length in frames, rounded up.
  const size_t most = size_t((last - s.tau) / std::max<Time>(s.step, 1) + 1);
  out_buf.resize(2 * most);
  int16_t* out = out_buf.data();
  size_t frames = 0;

  // The FM samples as rendered: indices in [fm_base, fm_end) are held.
  const int32_t* const fm_buf = fmv.buf;
  const int64_t fm_base = fmv.base, fm_end = fmv.end;
  auto sample = [&](int64_t n) { return (n >= fm_base && n < fm_end) ? fm_buf[n - fm_base] : 0; };

  // The DAC step in force and the time the next one starts; the deque is
  // consulted again only when tau reaches that time.
  Time dac_next = kNever;
  Time dac_t = kNever, dac_span = 0;
  int32_t dac_v = 0, dac_dv = 0;
  DacRamp ramp;  // dac_dv over dac_span
  // The step in force is dac[cur] (none when the list is empty); the ones
  // before it are dropped when the block is done.
  const auto dac_end = dac.end();
  auto cur = dac.begin();
  auto dac_refresh = [&](Time tau) {
    if (cur == dac_end) return;
    auto nx = std::next(cur);
    while (nx != dac_end && nx->t <= tau) cur = nx++;
    dac_t = cur->t;
    dac_v = cur->v;
    dac_next = nx != dac_end ? nx->t : kNever;
    dac_span = 0;
    dac_dv = 0;
    if (nx != dac_end && nx->t - cur->t <= kMaxDacGap) {
      dac_span = nx->t - cur->t;
      dac_dv = int32_t(nx->v) - cur->v;
      // Steps come in time order; two at the same time are not joined.
      if (dac_span > 0) ramp.Set(dac_dv, dac_span);
    }
  };
  dac_refresh(s.tau);

  LowPass filter = s.filter;
  const bool fm_full = fm_volume == kFullVolume, dac_full = dac_volume == kFullVolume;
  while (s.tau <= last) {
    const Time tau = s.tau;

    // FM: the two chip samples around tau.
    const int64_t i = s.chip_index;
    const int64_t frac = s.chip_rem * 65536 / kSecond;
    keep = i;
    int32_t a, b;
    if (i >= fm_base && i + 1 < fm_end) {
      a = fm_buf[i - fm_base];
      b = fm_buf[i + 1 - fm_base];
    } else {
      a = sample(i);
      b = sample(i + 1);
    }
    const int32_t fm = a + int32_t(((int64_t(b) - a) * frac) >> 16);

    // DAC: the step in force at tau, joined to the next one when they are
    // successive samples of a transfer.
    if (tau >= dac_next) dac_refresh(tau);
    int32_t level = 0;
    if (dac_t <= tau) {
      level = dac_v;
      if (dac_span != 0) level += ramp.At(tau - dac_t);
    }

    int32_t voice = filter.Step(level);
    int32_t music = fm;
    if (!fm_full) music = int32_t(int64_t(music) * fm_volume / kFullVolume);
    if (!dac_full) voice = int32_t(int64_t(voice) * dac_volume / kFullVolume);
    const int16_t smp = Mix(music, voice);
    out[2 * frames] = smp;
    out[2 * frames + 1] = smp;
    ++frames;
    ++s.frame;
    StepFrameTime(s);
  }
  dac.erase(dac.begin(), cur);
  s.filter = filter;
  state = s;
  keep_out = keep;
  return frames;
}

}  // namespace pc
