// The window of the graphics modes: opened at a whole multiple of 320 x 240
// that fits the desktop, and the picture drawn into it with sharp scaling,
// by the cheapest renderer the desktop has.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/display_layout.h"
#include "host/sdl/sdl_host.h"

namespace host {

namespace {

// True when the renderer draws through OpenGL rasterised on the CPU (Mesa's
// llvmpipe or softpipe, as under Xvfb or without a GPU driver): then every
// present costs milliseconds of CPU and the plain framebuffer path is far
// cheaper.
bool SoftwareGl(SDL_Renderer* r) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(r, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get == nullptr) return false;
  const unsigned char* name = get(0x1F01);  // GL_RENDERER, of the renderer's current context
  if (name == nullptr) return false;
  const char* n = reinterpret_cast<const char*>(name);
  return std::strstr(n, "llvmpipe") != nullptr || std::strstr(n, "softpipe") != nullptr ||
         std::strstr(n, "Software Rasterizer") != nullptr;
}

SDL_Renderer* SoftwareRenderer(SDL_Window* w) {
  // The window's own framebuffer (shared memory images on X11), not one
  // emulated with OpenGL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

// The renderer: PILEMAX_RENDERER names one of SDL's render drivers
// ("software", "opengl", "opengles2", ...) to force it; otherwise the
// accelerated one unless it turns out to be a software OpenGL, then the
// framebuffer.
SDL_Renderer* SdlHost::CreateRenderer(SDL_Window* w) {
  const char* forced = std::getenv("PILEMAX_RENDERER");
  // A software OpenGL that is used anyway gets one rendering thread: the
  // picture is small and more threads only cost wake-ups.
  setenv("LP_NUM_THREADS", "1", 0);
  if (forced != nullptr && *forced != '\0') {
    if (std::strcmp(forced, "software") == 0) return SoftwareRenderer(w);
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, forced) == 0) {
        return SDL_CreateRenderer(w, i, SDL_RENDERER_PRESENTVSYNC);
      }
    }
    std::fprintf(stderr, "pilemax: PILEMAX_RENDERER: no renderer '%s'; choosing one\n", forced);
  }
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (r != nullptr && SoftwareGl(r)) {
    SDL_DestroyRenderer(r);
    r = nullptr;
  }
  if (r == nullptr) r = SoftwareRenderer(w);
  return r;
}

bool SdlHost::OpenWindow() {
  if (window_ != nullptr) return false;
  // The largest whole multiple of 320 x 240 (at most 3) that fits the desktop.
  int scale = 3;
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
    while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10)) --scale;
  }
  window_ = SDL_CreateWindow("PILEMAX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                             SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    std::fprintf(stderr, "pilemax: cannot open the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  renderer_ = CreateRenderer(window_);
  if (renderer_ == nullptr) {
    std::fprintf(stderr, "pilemax: cannot draw in the window: %s\n", SDL_GetError());
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  have_frame_ = false;
  SDL_RaiseWindow(window_);
  return true;
}

void SdlHost::CloseWindow() {
  ReleaseHeldKeys();
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  tex_w_ = tex_h_ = 0;
  have_frame_ = false;
}

void SdlHost::Present() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (have_frame_ && frame_w_ > 0 && frame_h_ > 0 && frame_.size() >= size_t(frame_w_) * size_t(frame_h_) * 3) {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    const Rect r = FitPicture(frame_w_, frame_h_, out_w, out_h);
    if (r.w > 0 && r.h > 0 && (texture_ == nullptr || tex_w_ != r.w || tex_h_ != r.h)) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      // The renderer's own pixel format where it is 32-bit RGB, so the
      // upload is a plain copy.
      SDL_RendererInfo info;
      tex_format_ = SDL_PIXELFORMAT_RGB888;
      if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
          const Uint32 f = info.texture_formats[i];
          if (f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888 || f == SDL_PIXELFORMAT_BGR888 ||
              f == SDL_PIXELFORMAT_ABGR8888) {
            tex_format_ = f;
            break;
          }
        }
      }
      shown_.clear();  // a new texture holds nothing yet
      texture_ = SDL_CreateTexture(renderer_, tex_format_, SDL_TEXTUREACCESS_STREAMING, r.w, r.h);
      if (texture_ != nullptr) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
      tex_w_ = r.w;
      tex_h_ = r.h;
    }
    if (texture_ != nullptr && r.w > 0 && r.h > 0) {
      // One pass from the frame to the texture at the window's size (the
      // copy to the window is then 1:1), and only for the rows that
      // changed since the frame the texture shows.
      const size_t row_bytes = size_t(frame_w_) * 3;
      int r0 = 0, r1 = frame_h_ - 1;
      if (shown_.size() == frame_.size() && shown_w_ == frame_w_) {
        while (r0 <= r1 && std::memcmp(&frame_[size_t(r0) * row_bytes], &shown_[size_t(r0) * row_bytes], row_bytes) == 0) ++r0;
        while (r1 >= r0 && std::memcmp(&frame_[size_t(r1) * row_bytes], &shown_[size_t(r1) * row_bytes], row_bytes) == 0) --r1;
      }
      int y0 = 0, y1 = 0;
      if (r0 <= r1) RowsShowing(frame_h_, r.h, r0, r1, y0, y1);
      void* pixels = nullptr;
      int pitch = 0;
      const SDL_Rect rows{0, y0, r.w, y1 - y0};
      if (y0 < y1 && SDL_LockTexture(texture_, &rows, &pixels, &pitch) == 0) {
        const bool bgr = tex_format_ == SDL_PIXELFORMAT_BGR888 || tex_format_ == SDL_PIXELFORMAT_ABGR8888;
        ScaleSharp(frame_.data(), frame_w_, frame_h_, static_cast<uint32_t*>(pixels), pitch / 4, r.w, r.h,
                   bgr ? 0 : 16, 8, bgr ? 16 : 0, 0xFF000000u, y0, y1);
        SDL_UnlockTexture(texture_);
        shown_ = frame_;
        shown_w_ = frame_w_;
      }
      const SDL_Rect dst{r.x, r.y, r.w, r.h};
      SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    }
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace host
