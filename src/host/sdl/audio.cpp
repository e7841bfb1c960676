// The audio device: the machine thread queues the mix into SDL's audio
// queue, paced so that the queue holds about kAudioTargetMs however the
// device's clock drifts from the machine's (host/audio_pacer.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/sdl/sdl_host.h"

namespace host {

bool SdlHost::OpenAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  // 256 frames (5.8 ms) a device period: the device's own share of the
  // latency. The queue in front of it covers the machine thread's
  // scheduling delays; a driver that needs a larger period may take one.
  // PILEMAX_AUDIO_FRAMES sets another period (64..8192 frames), for a
  // device that underruns at this one.
  want.samples = kAudioDeviceFrames;
  if (const char* env = std::getenv("PILEMAX_AUDIO_FRAMES")) {
    const long n = std::strtol(env, nullptr, 10);
    if (n >= 64 && n <= 8192) want.samples = Uint16(n);
  }
  audio_dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (audio_dev_ == 0) return false;
  // The device takes a whole period at a time: a queue shallower than a
  // period and a block would run dry at every pull.
  const size_t target = std::max(size_t(kAudioRate) * kAudioTargetMs / 1000, size_t(have.samples) + kAudioRate / 200);
  pacer_ = AudioPacer(target);
  SDL_PauseAudioDevice(audio_dev_, 0);
  return true;
}

void SdlHost::Audio(const int16_t* frames, size_t count) {
  if (audio_dev_ == 0 || count == 0) return;
  size_t queued = SDL_GetQueuedAudioSize(audio_dev_) / 4;
  if (queued > 8 * pacer_.Target()) {
    // The device has stopped taking samples (a suspended sound server):
    // start afresh instead of letting the delay grow.
    SDL_ClearQueuedAudio(audio_dev_);
    std::fprintf(stderr, "pilemax: the sound device took no samples; %zu ms of queued sound dropped\n",
                 queued * 1000 / kAudioRate);
    queued = 0;
    pacer_.Restart();
  }
  const size_t lead_in = pacer_.LeadIn(queued);
  if (lead_in != 0) {
    silence_.assign(2 * lead_in, 0);
    SDL_QueueAudio(audio_dev_, silence_.data(), Uint32(silence_.size() * 2));
    queued += lead_in;
  }
  pacer_.Process(frames, count, queued, paced_);
  if (paced_.empty()) return;
  const SoundSettings& snd = options_.settings.sound;
  const int volume = snd.mute_unfocused && !focused_.load() ? 0 : snd.volume;
  if (volume < 100) {
    // Below full volume: every sample scaled.
    for (int16_t& v : paced_) v = int16_t(int32_t(v) * volume / 100);
  }
  SDL_QueueAudio(audio_dev_, paced_.data(), Uint32(paced_.size() * 2));
}

}  // namespace host
