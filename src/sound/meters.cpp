#include "sound/meters.h"

namespace sound {

uint8_t NoteTriggered[9] = {};
uint8_t ChannelMeters[9] = {};
uint8_t MeterDivider = 0;
uint8_t MetersChanged = 0;
const uint8_t MeterChannelOrder[9] = {0, 8, 1, 2, 7, 4, 3, 6, 5};

void UpdateMeters() {
  ++MeterDivider;
  for (int i = 0; i < 9; ++i) {
    const uint8_t channel = MeterChannelOrder[i];
    if (NoteTriggered[channel] != 0 && ChannelMeters[i] < 10) {
      ChannelMeters[i] = uint8_t(ChannelMeters[i] + 4);
    } else if (ChannelMeters[i] > 0 && MeterDivider == 4) {
      --ChannelMeters[i];
    }
    NoteTriggered[channel] = 0;
    if (ChannelMeters[i] > 12) ChannelMeters[i] = 12;
  }
  MetersChanged = 1;
  if (MeterDivider == 4) MeterDivider = 0;
}

void ResetMeters() {
  MetersChanged = 0;
  MeterDivider = 0;
  for (int i = 0; i < 9; ++i) ChannelMeters[i] = NoteTriggered[i] = 0;
}

}  // namespace sound
