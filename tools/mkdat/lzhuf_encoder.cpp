#include "mkdat/lzhuf_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "assets/lzhuf.h"

namespace mkdat {

namespace {

constexpr int kWindow = assets::kLzhufWindow;
constexpr int kMaxMatch = assets::kLzhufLookAhead;
constexpr int kMinMatch = assets::kLzhufThreshold + 1;
constexpr int kSymbols = assets::kLzhufSymbols;
constexpr int kNodes = assets::kLzhufNodes;
constexpr int kRoot = assets::kLzhufRoot;
constexpr int kPrefix = assets::kLzhufRingStart;  // spaces in the ring before the data

// Bits, most significant first, packed into bytes; the last byte is padded
// with zero bits (the decoder reads zeros past the end anyway).
class BitWriter {
 public:
  void Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = uint8_t((acc_ << 1) | ((bits >> i) & 1u));
      if (++n_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        n_ = 0;
      }
    }
  }
  std::vector<uint8_t> Finish() {
    if (n_ > 0) out_.push_back(uint8_t(acc_ << (8 - n_)));
    n_ = 0;
    acc_ = 0;
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

// log2(x) in 16.16 fixed point, by integer arithmetic so that the parse
// (and so the data file) does not depend on the host's floating point.
uint32_t Log2Fixed(uint32_t x) {
  const int ip = 31 - std::countl_zero(x);
  uint64_t m = uint64_t(x) << (31 - ip);  // 1.31 fixed point, in [1, 2)
  uint32_t frac = 0;
  for (int b = 15; b >= 0; --b) {
    m = (m * m) >> 31;
    if (m >= (uint64_t(2) << 31)) {
      m >>= 1;
      frac |= 1u << b;
    }
  }
  return (uint32_t(ip) << 16) | frac;
}

// Log2Fixed for every tree frequency (the root stays at or below 8000h).
uint32_t Log2Table(uint16_t x) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(65536, 0);
    for (uint32_t i = 1; i < t.size(); ++i) t[i] = Log2Fixed(i);
    return t;
  }();
  return table[x];
}

// The adaptive Huffman tree, kept in step with the decoder's: the same
// initial shape, the same update after every symbol and the same rebuild at
// the frequency limit, so both sides assign the same code to each symbol.
class AdaptiveTree {
 public:
  AdaptiveTree() {
    for (int s = 0; s < kSymbols; ++s) {
      freq_[s] = 1;
      child_[s] = uint16_t(s + kNodes);
      parent_[s + kNodes] = uint16_t(s);
    }
    for (int i = 0, j = kSymbols; j <= kRoot; ++j, i += 2) {
      freq_[j] = uint16_t(freq_[i] + freq_[i + 1]);
      child_[j] = uint16_t(i);
      parent_[i] = parent_[i + 1] = uint16_t(j);
    }
    freq_[kNodes] = 0xFFFF;
    parent_[kRoot] = 0;
  }

  // Emits the code of `symbol` (root first) and counts it.
  void Encode(int symbol, BitWriter& out) {
    // Walk leaf to root; a node at an odd index is its parent's second child.
    std::array<uint8_t, kNodes> path;
    int depth = 0;
    for (int k = parent_[symbol + kNodes]; k != kRoot; k = parent_[k]) path[depth++] = uint8_t(k & 1);
    while (depth > 0) out.Put(path[--depth], 1);
    Update(symbol);
  }

  // The information content of `symbol` under the tree's current counts,
  // in 1/65536 bit: close to its code length, without the rounding.
  uint32_t Cost(int symbol) const { return Log2Table(freq_[kRoot]) - Log2Table(freq_[parent_[symbol + kNodes]]); }

  void Update(int symbol) {
    if (freq_[kRoot] == assets::kLzhufMaxFreq) Rebuild();
    int c = parent_[symbol + kNodes];
    do {
      const uint16_t k = uint16_t(freq_[c] + 1);
      freq_[c] = k;
      if (k > freq_[c + 1]) {
        int l = c + 1;
        while (k > freq_[l + 1]) ++l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        const int i = child_[c];
        parent_[i] = uint16_t(l);
        if (i < kNodes) parent_[i + 1] = uint16_t(l);
        const int j = child_[l];
        child_[l] = uint16_t(i);
        parent_[j] = uint16_t(c);
        if (j < kNodes) parent_[j + 1] = uint16_t(c);
        child_[c] = uint16_t(j);
        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

 private:
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
      if (child_[i] >= kNodes) {
        freq_[j] = uint16_t((freq_[i] + 1) / 2);
        child_[j] = child_[i];
        ++j;
      }
    }
    for (int i = 0, jj = kSymbols; jj < kNodes; ++jj, i += 2) {
      const uint16_t f = uint16_t(freq_[i] + freq_[i + 1]);
      int k = jj - 1;
      while (f < freq_[k]) --k;
      ++k;
      std::memmove(&freq_[k + 1], &freq_[k], size_t(jj - k) * 2);
      std::memmove(&child_[k + 1], &child_[k], size_t(jj - k) * 2);
      freq_[k] = f;
      child_[k] = uint16_t(i);
    }
    for (int i = 0; i < kNodes; ++i) {
      const int k = child_[i];
      parent_[k] = uint16_t(i);
      if (k < kNodes) parent_[k + 1] = uint16_t(i);
    }
  }

  std::array<uint16_t, kNodes + 1> freq_{};
  std::array<uint16_t, kNodes + kSymbols> parent_{};
  std::array<uint16_t, kNodes> child_{};
};

// The distance code, derived from the decoder's tables: group h = distance
// >> 6 is the run of byte values whose PositionHighBits is h; its code is
// the first PositionCodeLength bits those byte values share. The low 6 bits
// of the distance follow.
struct DistanceCode {
  std::array<uint8_t, 64> code{};
  std::array<uint8_t, 64> bits{};
};

DistanceCode MakeDistanceCode() {
  DistanceCode d;
  for (int i = 255; i >= 0; --i) {
    const int h = assets::PositionHighBits[i];
    d.bits[h] = assets::PositionCodeLength[i];
    d.code[h] = uint8_t(i >> (8 - d.bits[h]));
  }
  return d;
}

const DistanceCode kDistance = MakeDistanceCode();

int DistanceBits(int distance) { return kDistance.bits[distance >> 6] + 6; }

void EncodeDistance(int distance, BitWriter& out) {
  const int h = distance >> 6;
  out.Put(kDistance.code[h], kDistance.bits[h]);
  out.Put(uint32_t(distance & 0x3F), 6);
}

// For every position of the data, the nearest source for each match length
// it can reach: a list of (length, distance) with lengths rising, each entry
// the nearest source whose match is longer than the previous entry's. Since
// nearer distances never cost more bits, entry k is the best choice for
// every length in (length[k-1], length[k]].
class MatchFinder {
 public:
  explicit MatchFinder(const std::vector<uint8_t>& data) {
    const int n = int(data.size());
    buf_.assign(size_t(kPrefix), uint8_t(' '));
    buf_.insert(buf_.end(), data.begin(), data.end());
    const int total = int(buf_.size());
    // A table about as large as the text, at most 2^16 heads: a short text
    // does not pay for a large one. Positions that share their first three
    // bytes share a hash at every size, and each chain keeps them nearest
    // first, so the matches found, and the output, do not depend on it.
    int bits = kMinHashBits;
    while (bits < kHashBits && (1 << bits) < total) ++bits;
    hash_mask_ = (1u << bits) - 1;
    head_.assign(size_t(1) << bits, -1);
    prev_.assign(size_t(total), -1);
    first_.assign(size_t(n) + 1, 0);
    for (int s = 0; s < kPrefix && s + kMinMatch <= total; ++s) Insert(s);
    for (int i = 0; i < n; ++i) {
      first_[size_t(i)] = uint32_t(options_.size());
      const int v = kPrefix + i;
      const int limit = std::min(kMaxMatch, n - i);
      if (limit >= kMinMatch) Search(v, limit);
      if (v + kMinMatch <= total) Insert(v);
    }
    first_[size_t(n)] = uint32_t(options_.size());
  }

  struct Option {
    uint16_t length;
    uint16_t distance;
  };
  const Option* begin(int i) const { return options_.data() + first_[size_t(i)]; }
  const Option* end(int i) const { return options_.data() + first_[size_t(i) + 1]; }

 private:
  static constexpr int kHashBits = 16;
  static constexpr int kMinHashBits = 12;

  uint32_t Hash(int s) const {
    return ((uint32_t(buf_[size_t(s)]) << 8) ^ (uint32_t(buf_[size_t(s) + 1]) << 4) ^
            (uint32_t(buf_[size_t(s) + 2]) * 0x9E5u)) &
           hash_mask_;
  }

  void Insert(int s) {
    const uint32_t h = Hash(s);
    prev_[size_t(s)] = head_[h];
    head_[h] = s;
  }

  void Search(int v, int limit) {
    int best = kMinMatch - 1;
    const uint8_t* cur = buf_.data() + v;
    for (int s = head_[Hash(v)]; s >= 0 && s >= v - kWindow; s = prev_[size_t(s)]) {
      const uint8_t* src = buf_.data() + s;
      if (src[best] != cur[best]) continue;  // cannot beat the best so far
      int len = 0;
      while (len < limit && src[len] == cur[len]) ++len;
      if (len > best) {
        best = len;
        options_.push_back(Option{uint16_t(len), uint16_t(v - s - 1)});
        if (len == limit) break;
      }
    }
  }

  std::vector<uint8_t> buf_;  // the initial spaces, then the data
  uint32_t hash_mask_ = 0;
  std::vector<int32_t> head_;
  std::vector<int32_t> prev_;
  std::vector<uint32_t> first_;
  std::vector<Option> options_;
};

using Tokens = std::vector<LzhufToken>;

// Lazy parse: take the longest match unless the next position has a longer one.
Tokens LazyParse(const std::vector<uint8_t>& data, const MatchFinder& mf) {
  Tokens out;
  const int n = int(data.size());
  auto longest = [&](int i) -> MatchFinder::Option {
    if (i >= n || mf.begin(i) == mf.end(i)) return {0, 0};
    return *(mf.end(i) - 1);
  };
  int i = 0;
  while (i < n) {
    const auto here = longest(i);
    if (here.length >= kMinMatch && longest(i + 1).length <= here.length) {
      out.push_back(LzhufToken{here.length, here.distance, 0});
      i += here.length;
    } else {
      out.push_back(LzhufToken{0, 0, data[size_t(i)]});
      ++i;
    }
  }
  return out;
}

int SymbolOf(const LzhufToken& t) { return t.length == 0 ? t.literal : t.length + 255 - assets::kLzhufThreshold; }

// Symbol costs for the optimal parse, in 1/65536 bit, estimated from a
// previous parse (none: every symbol costs the same). Two estimates:
// kWhole takes each symbol's share of the whole previous parse; kAdaptive
// follows the adaptive tree along it and samples its counts every
// kCostStep input bytes, so that early symbols pay what the young tree
// charges. Neither is always better; the encoder tries both.
constexpr int kCostStep = 32;

class CostModel {
 public:
  enum Kind { kWhole, kAdaptive };

  CostModel(const Tokens* tokens, size_t n, Kind kind) {
    if (kind == kWhole || tokens == nullptr) {
      std::array<uint32_t, kSymbols> count;
      count.fill(1);
      uint32_t total = kSymbols;
      if (tokens != nullptr) {
        for (const LzhufToken& t : *tokens) {
          ++count[size_t(SymbolOf(t))];
          ++total;
        }
      }
      rows_ = 1;
      step_ = n + 1;
      cost_.resize(kSymbols);
      for (int s = 0; s < kSymbols; ++s) cost_[size_t(s)] = Log2Fixed(total) - Log2Fixed(count[size_t(s)]);
      return;
    }
    rows_ = n / kCostStep + 1;
    step_ = kCostStep;
    cost_.resize(rows_ * kSymbols);
    AdaptiveTree tree;
    size_t row = 0;
    size_t pos = 0;
    auto snapshot_until = [&](size_t limit) {
      for (; row < rows_ && row * kCostStep <= limit; ++row) {
        for (int s = 0; s < kSymbols; ++s) cost_[row * kSymbols + size_t(s)] = tree.Cost(s);
      }
    };
    for (const LzhufToken& t : *tokens) {
      snapshot_until(pos);
      tree.Update(SymbolOf(t));
      pos += t.length == 0 ? 1 : t.length;
    }
    snapshot_until(n);
  }

  // The symbol costs at input position i.
  const uint32_t* At(size_t i) const { return cost_.data() + (i / step_) * kSymbols; }

 private:
  size_t rows_ = 1;
  size_t step_ = 1;
  std::vector<uint32_t> cost_;
};

// Shortest path through the positions under a cost model.
Tokens OptimalParse(const std::vector<uint8_t>& data, const MatchFinder& mf, const CostModel& m) {
  const int n = int(data.size());
  std::vector<uint64_t> cost(size_t(n) + 1, 0);
  std::vector<uint16_t> len(size_t(n), 0);
  std::vector<uint16_t> dist(size_t(n), 0);
  for (int i = n - 1; i >= 0; --i) {
    const uint32_t* symbol_cost = m.At(size_t(i));
    const uint32_t* length_cost = symbol_cost + 255 - assets::kLzhufThreshold;
    uint64_t best = symbol_cost[data[size_t(i)]] + cost[size_t(i) + 1];
    uint16_t best_len = 0;
    uint16_t best_dist = 0;
    int l = kMinMatch;
    for (const auto* o = mf.begin(i); o != mf.end(i); ++o) {
      const uint64_t dcost = uint64_t(DistanceBits(o->distance)) << 16;
      for (; l <= o->length; ++l) {
        const uint64_t c = length_cost[l] + dcost + cost[size_t(i + l)];
        if (c < best) {
          best = c;
          best_len = uint16_t(l);
          best_dist = o->distance;
        }
      }
    }
    cost[size_t(i)] = best;
    len[size_t(i)] = best_len;
    dist[size_t(i)] = best_dist;
  }
  Tokens out;
  for (int i = 0; i < n;) {
    if (len[size_t(i)] == 0) {
      out.push_back(LzhufToken{0, 0, data[size_t(i)]});
      ++i;
    } else {
      out.push_back(LzhufToken{len[size_t(i)], dist[size_t(i)], 0});
      i += len[size_t(i)];
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> LzhufEncodeTokens(const std::vector<LzhufToken>& tokens) {
  BitWriter out;
  AdaptiveTree tree;
  for (const LzhufToken& t : tokens) {
    if (t.length == 0) {
      tree.Encode(t.literal, out);
    } else {
      tree.Encode(t.length + 255 - assets::kLzhufThreshold, out);
      EncodeDistance(t.distance, out);
    }
  }
  return out.Finish();
}

std::vector<uint8_t> LzhufEncode(const std::vector<uint8_t>& data) {
  if (data.empty()) return {};
  const MatchFinder mf(data);
  const Tokens lazy = LazyParse(data, mf);
  std::vector<uint8_t> best = LzhufEncodeTokens(lazy);
  // Chains of optimal parses, each round costed from the previous round's
  // parse, from two starting points and with both cost estimates; a chain
  // stops when a round no longer improves its own coded size. The smallest
  // stream of all wins.
  for (const CostModel::Kind kind : {CostModel::kWhole, CostModel::kAdaptive}) {
    for (const Tokens* start : {static_cast<const Tokens*>(nullptr), &lazy}) {
      Tokens previous;
      const Tokens* source = start;
      size_t chain_best = SIZE_MAX;
      for (int round = 0; round < 8; ++round) {
        Tokens t = OptimalParse(data, mf, CostModel(source, data.size(), kind));
        std::vector<uint8_t> coded = LzhufEncodeTokens(t);
        if (coded.size() < best.size()) best = coded;
        if (coded.size() >= chain_best) break;
        chain_best = coded.size();
        previous = std::move(t);
        source = &previous;
      }
    }
  }
  return best;
}

}  // namespace mkdat
