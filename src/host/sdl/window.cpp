// The window of the graphics modes: opened at a whole multiple of 320 x 240
// that fits the desktop, and the picture drawn into it with sharp scaling.
#include <algorithm>
#include <cstdio>

#include "host/display_layout.h"
#include "host/sdl/sdl_host.h"

namespace host {

bool SdlHost::OpenWindow() {
  if (window_ != nullptr) return false;
  // The largest whole multiple of 320 x 240 (at most 3) that fits the desktop.
  int scale = 3;
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
    while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10)) --scale;
  }
  // Hidden and untitled until its renderer is there: making an OpenGL
  // renderer for a plain window destroys the window and makes another, and
  // a close sent to the first one (by a person or a tool that found it by
  // its title) would reach a window that no longer exists and be lost.
  window_ = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) {
    std::fprintf(stderr, "pilemax: cannot open the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    std::fprintf(stderr, "pilemax: cannot draw in the window: %s\n", SDL_GetError());
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  have_frame_ = false;
  SDL_SetWindowTitle(window_, "PILEMAX");
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  return true;
}

void SdlHost::CloseWindow() {
  ReleaseHeldKeys();
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  scaled_ = texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  tex_w_ = tex_h_ = scaled_w_ = scaled_h_ = 0;
  have_frame_ = false;
}

void SdlHost::Present() {
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (have_frame_ && frame_w_ > 0 && frame_h_ > 0 && frame_.size() >= size_t(frame_w_) * size_t(frame_h_) * 3) {
    if (texture_ == nullptr || tex_w_ != frame_w_ || tex_h_ != frame_h_) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, frame_w_, frame_h_);
      tex_w_ = frame_w_;
      tex_h_ = frame_h_;
      if (texture_ != nullptr) SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    }
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    const Rect r = FitPicture(frame_w_, frame_h_, out_w, out_h);
    if (texture_ != nullptr && r.w > 0 && r.h > 0) {
      SDL_UpdateTexture(texture_, nullptr, frame_.data(), frame_w_ * 3);
      const SDL_Rect dst{r.x, r.y, r.w, r.h};
      // Sharp scaling: whole multiples with square texels first, then the
      // small rest (200 lines to 240) with filtering, so rows stay even.
      const int kx = std::max(1, (r.w + frame_w_ - 1) / frame_w_);
      const int ky = std::max(1, (r.h + frame_h_ - 1) / frame_h_);
      const bool exact = r.w == frame_w_ * kx && r.h == frame_h_ * ky;
      if (!exact && SDL_RenderTargetSupported(renderer_)) {
        const int sw = frame_w_ * kx, sh = frame_h_ * ky;
        if (scaled_ == nullptr || scaled_w_ != sw || scaled_h_ != sh) {
          if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
          scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, sw, sh);
          scaled_w_ = sw;
          scaled_h_ = sh;
          if (scaled_ != nullptr) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
        }
      }
      if (!exact && scaled_ != nullptr && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, scaled_, nullptr, &dst);
      } else {
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
      }
    }
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace host
