// libFuzzer target: a replay file of arbitrary bytes. Reading it must never
// go out of bounds; what reads writes back as a file that reads the same,
// with its events in time order and none after the quit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  host::Replay r;
  std::string error;
  if (!host::ParseReplay(text, "fuzz", r, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (size_t i = 1; i < r.events.size(); ++i) {
    if (r.events[i].at < r.events[i - 1].at) std::abort();
  }
  if (r.quit_at && !r.events.empty() && r.events.back().at > *r.quit_at) std::abort();
  host::Replay again;
  if (!host::ParseReplay(host::FormatReplay(r), "again", again, error)) std::abort();
  if (host::FormatReplay(again) != host::FormatReplay(r)) std::abort();
  return 0;
}
