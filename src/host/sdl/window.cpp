// The window: opened at a multiple of 320 x 240 (the settings' scale, or the
// largest up to 3 that fits the desktop), the picture drawn into it with
// sharp scaling, sized from the drawable's pixels (HiDPI screens), and the
// screenshot key.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "host/display_layout.h"
#include "host/image_file.h"
#include "host/sdl/sdl_host.h"

namespace host {

bool SdlHost::OpenWindow() {
  if (window_ != nullptr) return false;
  const WindowSettings& ws = options_.settings.window;
  int scale = ws.scale;
  if (scale <= 0) {
    // The largest whole multiple of 320 x 240 (at most 3) that fits the desktop.
    scale = 3;
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
      while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10)) --scale;
    }
  }
  // Hidden and untitled until its renderer is there: making an OpenGL
  // renderer for a plain window destroys the window and makes another, and
  // a close sent to the first one (by a person or a tool that found it by
  // its title) would reach a window that no longer exists and be lost.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (ws.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale, flags);
  if (window_ == nullptr) {
    std::fprintf(stderr, "pilemax: cannot open the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  renderer_ = SDL_CreateRenderer(window_, -1,
                                 SDL_RENDERER_ACCELERATED | (ws.vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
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
    // The window's drawable in pixels (more than its size in points on a
    // HiDPI screen). Text mode always fills the 4:3 rectangle: 720 x 400
    // shown at 4:3 has no whole factor in a window made for 320 x 240.
    const bool fill = options_.settings.window.scaling == Scaling::kFill || frame_w_ == kTextWidth;
    const Rect r = fill ? FillPicture(frame_w_, frame_h_, out_w, out_h) : FitPicture(frame_w_, frame_h_, out_w, out_h);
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


void SdlHost::SetTitleNote(const std::string& note, uint32_t ms) {
  if (window_ != nullptr) SDL_SetWindowTitle(window_, ("PILEMAX - " + note).c_str());
  title_note_until_ = SDL_GetTicks() + ms;
  if (title_note_until_ == 0) title_note_until_ = 1;
}

void ScreenshotSize(int w, int h, int& out_w, int& out_h) {
  int dw = 0, dh = 0;
  DisplaySize(w, h, dw, dh);
  const int k = std::max(1, 1200 / dh);
  out_w = dw * k;
  out_h = dh * k;
}

void ScaleForScreenshot(const std::vector<uint8_t>& rgb, int w, int h, std::vector<uint8_t>& out, int out_w,
                        int out_h) {
  out.resize(size_t(out_w) * size_t(out_h) * 3);
  for (int y = 0; y < out_h; ++y) {
    const int sy = int(int64_t(y) * h / out_h);
    for (int x = 0; x < out_w; ++x) {
      const int sx = int(int64_t(x) * w / out_w);
      const uint8_t* src = &rgb[(size_t(sy) * size_t(w) + size_t(sx)) * 3];
      uint8_t* dst = &out[(size_t(y) * size_t(out_w) + size_t(x)) * 3];
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
}

std::string NextScreenshotName(const std::string& dir) {
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "pilemax-%04d.png", n);
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return path;
  }
  return "";
}

namespace {

bool MakeDirectories(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      const std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void SdlHost::TakeScreenshot() {
  if (!have_frame_ || frame_w_ <= 0 || frame_h_ <= 0 ||
      frame_.size() < size_t(frame_w_) * size_t(frame_h_) * 3) {
    std::fprintf(stderr, "pilemax: no picture to take yet\n");
    return;
  }
  const std::string& chosen = options_.settings.host.screenshots;
  const std::string dir = chosen.empty() ? DefaultScreenshotDir() : ExpandHome(chosen);
  std::string path;
  if (MakeDirectories(dir)) path = NextScreenshotName(dir);
  int w = 0, h = 0;
  ScreenshotSize(frame_w_, frame_h_, w, h);
  std::vector<uint8_t> scaled;
  ScaleForScreenshot(frame_, frame_w_, frame_h_, scaled, w, h);
  if (path.empty() || !WritePng(path, scaled.data(), w, h)) {
    std::fprintf(stderr, "pilemax: cannot write a screenshot into %s\n", dir.c_str());
    SetTitleNote("screenshot failed", 4000);
    return;
  }
  std::fprintf(stderr, "pilemax: screenshot %s\n", path.c_str());
  SetTitleNote("screenshot " + path, 4000);
}

}  // namespace host
