#include "host/pad_router.h"

#include <algorithm>

#include "pc/keycodes.h"

namespace host {

KeySets KeySets::FromDataFile(const std::vector<uint8_t>& dat) {
  KeySets s;
  if (dat.size() < 20) return s;
  const uint8_t* b = dat.data() + dat.size() - 20;
  if (!(b[0] == 0x15 && b[1] == 0xCD && b[2] == 0x5B && b[3] == 0x07)) return s;
  for (int i = 0; i < 3; ++i) {
    s.rotate[i] = b[4 + i];
    s.drop[i] = b[7 + i];
    s.left[i] = b[10 + i];
    s.right[i] = b[13 + i];
  }
  return s;
}

int PadRouter::Add(const PadInfo& pad) {
  for (const Pad& p : pads_) {
    if (p.info.id == pad.id) return p.player;
  }
  Pad p;
  p.info = pad;
  bool twin = false;
  for (const Pad& o : pads_) {
    if (o.info.is_virtual != pad.is_virtual && o.info.name == pad.name && o.info.vendor == pad.vendor &&
        o.info.product == pad.product) {
      twin = true;
    }
  }
  // The physical pad keeps its player when its virtual twin came first.
  if (twin && !pad.is_virtual) {
    for (Pad& o : pads_) {
      if (o.info.is_virtual && o.info.name == pad.name && o.info.vendor == pad.vendor && o.info.product == pad.product &&
          o.player != 0 && o.held.empty()) {
        p.player = o.player;
        o.player = 0;
        pads_.push_back(p);
        return p.player;
      }
    }
  }
  if (!twin) {
    for (int player = 1; player <= 2 && p.player == 0; ++player) {
      if (std::none_of(pads_.begin(), pads_.end(), [&](const Pad& o) { return o.player == player; })) p.player = player;
    }
  }
  pads_.push_back(p);
  return p.player;
}

std::vector<KeyEvent> PadRouter::Remove(int id) {
  std::vector<KeyEvent> out;
  for (auto it = pads_.begin(); it != pads_.end(); ++it) {
    if (it->info.id != id) continue;
    for (const auto& held : it->held) {
      const int key = held.second;
      if (std::none_of(out.begin(), out.end(), [key](const KeyEvent& k) { return k.key == key; })) {
        out.push_back(KeyEvent{key, false});
      }
    }
    pads_.erase(it);
    break;
  }
  return out;
}

int PadRouter::PlayerOf(int id) const {
  for (const Pad& p : pads_) {
    if (p.info.id == id) return p.player;
  }
  return 0;
}

void PadRouter::GameStarted(int players, const KeySets& sets) {
  players_ = players == 2 ? 2 : 1;
  sets_ = sets;
}

int PadRouter::KeyFor(const Pad& p, PadControl c) const {
  const int set = players_ == 2 ? p.player - 1 : 2;  // index of key set 1, 2 or 3
  switch (c) {
    case PadControl::kLeft: return sets_.left[set];
    case PadControl::kRight: return sets_.right[set];
    case PadControl::kDown:
    case PadControl::kDrop: return sets_.drop[set];
    case PadControl::kUp:
    case PadControl::kRotate: return sets_.rotate[set];
    case PadControl::kStart:
      if (on_game_screen_) return pc::key::kY;  // Y: yes to a question, any key after a game
      return p.player == 2 ? pc::key::kF2 : pc::key::kF1;  // F2 from the second pad, F1 from the first
    case PadControl::kBack: return pc::key::kEsc;
  }
  return 0;
}

std::vector<KeyEvent> PadRouter::Control(int id, PadControl c, bool down) {
  std::vector<KeyEvent> out;
  for (Pad& p : pads_) {
    if (p.info.id != id || p.player == 0) continue;
    const auto held = p.held.find(c);
    if (!down) {
      if (held == p.held.end()) return out;
      const int key = held->second;
      p.held.erase(held);
      // Another control of this pad may hold the same key (the D-pad's
      // down and the drop button): it stays down until both are up.
      for (const auto& [other, k] : p.held) {
        if (k == key) return out;
      }
      out.push_back(KeyEvent{key, false});
      return out;
    }
    if (held != p.held.end()) return out;
    const int key = KeyFor(p, c);
    if (key <= 0 || key > 102) return out;
    bool already = false;
    for (const auto& [other, k] : p.held) already = already || k == key;
    p.held[c] = key;
    if (!already) out.push_back(KeyEvent{key, true});
    return out;
  }
  return out;
}

}  // namespace host
