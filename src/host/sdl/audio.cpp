// The audio device: the machine thread queues the mix straight into SDL's
// audio queue, dropping a block when the device falls behind.
#include "host/sdl/sdl_host.h"

namespace host {

bool SdlHost::OpenAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;  // 11.6 ms: the device's own share of the latency
  audio_dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audio_dev_ == 0) return false;
  SDL_PauseAudioDevice(audio_dev_, 0);
  return true;
}


void SdlHost::Audio(const int16_t* frames, size_t count) {
  if (audio_dev_ == 0 || count == 0) return;
  const Uint32 max_queued = Uint32(kAudioRate) * 4 * kAudioMaxQueuedMs / 1000;
  // The device plays a little slower or faster than the machine's clock;
  // when it falls behind, a block is dropped so the delay stays short.
  if (SDL_GetQueuedAudioSize(audio_dev_) > max_queued) return;
  const SoundSettings& snd = options_.settings.sound;
  const int volume = snd.mute_unfocused && !focused_.load() ? 0 : snd.volume;
  if (volume >= 100) {
    SDL_QueueAudio(audio_dev_, frames, Uint32(count * 4));
    return;
  }
  // Below full volume: every sample scaled, on a copy.
  audio_buf_.resize(count * 2);
  for (size_t i = 0; i < count * 2; ++i) audio_buf_[i] = int16_t(int32_t(frames[i]) * volume / 100);
  SDL_QueueAudio(audio_dev_, audio_buf_.data(), Uint32(count * 4));
}

}  // namespace host
