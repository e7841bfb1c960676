// The window: opened at a multiple of 320 x 240 (the settings' scale, or the
// largest up to 3 that fits the desktop), the picture drawn into it with
// sharp scaling by the cheapest renderer the desktop has, sized from the
// drawable's pixels (HiDPI screens), and the screenshot key.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/display_layout.h"
#include "host/image_file.h"
#include "host/paths.h"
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

void FramebufferHint() {
  // The window's own framebuffer (shared memory images on X11), not one
  // emulated with OpenGL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// Whether the window's framebuffer takes 32-bit pixels, as the scaling
// writes them.
bool UsableFramebuffer(SDL_Window* w) {
  FramebufferHint();
  const SDL_Surface* s = SDL_GetWindowSurface(w);
  return s != nullptr && s->format->BytesPerPixel == 4;
}

// Runs of changed rows closer than this are one update of the window.
constexpr int kJoinRows = 4;

}  // namespace

std::string SdlHost::RendererChoice() const {
  const char* forced = std::getenv("PILEMAX_RENDERER");
  if (forced != nullptr && *forced != '\0') return forced;
  return options_.settings.window.renderer;
}

// The renderer: "software" (the window's framebuffer, written directly) or
// one of SDL's render drivers ("opengl", "opengles2", ...) as the settings
// or PILEMAX_RENDERER name it; "auto" takes the accelerated one unless it
// turns out to be a software OpenGL, then the framebuffer.
bool SdlHost::CreateRenderer(bool vsync) {
  const Uint32 sync = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  const std::string choice = RendererChoice();
  // A software OpenGL that is used anyway gets one rendering thread: the
  // picture is small and more threads only cost wake-ups.
  setenv("LP_NUM_THREADS", "1", 0);
  framebuffer_ = false;
  renderer_ = nullptr;
  bool probe = true;
  if (choice == "software") {
    probe = false;
  } else if (choice != "auto") {
    bool found = false;
    for (int i = 0; i < SDL_GetNumRenderDrivers() && !found; ++i) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && choice == info.name) {
        found = true;
        renderer_ = SDL_CreateRenderer(window_, i, sync);
      }
    }
    if (!found) std::fprintf(stderr, "pilemax: no renderer '%s'; choosing one\n", choice.c_str());
    if (renderer_ != nullptr) return true;
  }
  if (probe) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | sync);
    if (renderer_ != nullptr && SoftwareGl(renderer_)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
    if (renderer_ != nullptr) return true;
  }
  if (UsableFramebuffer(window_)) {
    framebuffer_ = true;
    return true;
  }
  // A framebuffer of another depth: SDL's software renderer converts.
  FramebufferHint();
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  return renderer_ != nullptr;
}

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
  if (!CreateRenderer(ws.vsync)) {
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
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  framebuffer_ = false;
  surface_ = nullptr;
  tex_w_ = tex_h_ = 0;
  have_frame_ = false;
  shown_.clear();
}

bool SdlHost::FrameReady() const {
  return have_frame_ && frame_w_ > 0 && frame_h_ > 0 && frame_.size() >= size_t(frame_w_) * size_t(frame_h_) * 3;
}

Rect SdlHost::PictureRect(int out_w, int out_h) const {
  // Text mode always fills the 4:3 rectangle: 720 x 400 shown at 4:3 has
  // no whole factor in a window made for 320 x 240.
  const bool fill = options_.settings.window.scaling == Scaling::kFill || frame_w_ == kTextWidth;
  return fill ? FillPicture(frame_w_, frame_h_, out_w, out_h) : FitPicture(frame_w_, frame_h_, out_w, out_h);
}

// The rows of the frame that differ from the one shown: all of them when
// nothing of it is shown yet.
void SdlHost::RowsToDraw() {
  const size_t row_bytes = size_t(frame_w_) * 3;
  if (shown_.size() == frame_.size() && shown_w_ == frame_w_) {
    ChangedRows(frame_.data(), shown_.data(), row_bytes, frame_h_, kJoinRows, spans_);
  } else {
    spans_.assign(1, RowSpan{0, frame_h_ - 1});
  }
}

void SdlHost::Present(bool whole) {
  if (framebuffer_) {
    PresentFramebuffer(whole);
  } else {
    PresentRenderer();
  }
}

// Straight into the window's framebuffer: the changed rows are scaled into
// it and only they are sent to the display (on X11 one shared-memory image
// put per run of rows), so a still picture costs nothing and a moving piece
// only its rows.
void SdlHost::PresentFramebuffer(bool whole) {
  FramebufferHint();
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (s == nullptr || s->format->BytesPerPixel != 4) return;
  const Rect r = FrameReady() ? PictureRect(s->w, s->h) : Rect{};
  if (s != surface_ || s->w != surface_w_ || s->h != surface_h_ || r != shown_rect_ || !FrameReady()) {
    // A new framebuffer (the window was resized) or the picture moved:
    // everything is drawn again, the bars around it black.
    surface_ = s;
    surface_w_ = s->w;
    surface_h_ = s->h;
    shown_rect_ = r;
    shown_.clear();
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    whole = true;
  }
  rects_.clear();
  if (FrameReady() && r.w > 0 && r.h > 0) {
    RowsToDraw();
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    const SDL_PixelFormat* f = s->format;
    const int pitch_px = s->pitch / 4;
    for (const RowSpan& span : spans_) {
      int y0 = 0, y1 = 0;
      RowsShowing(frame_h_, r.h, span.first, span.last, y0, y1);
      if (y0 >= y1) continue;
      uint32_t* at = static_cast<uint32_t*>(s->pixels) + size_t(r.y + y0) * size_t(pitch_px) + size_t(r.x);
      ScaleSharp(frame_.data(), frame_w_, frame_h_, at, pitch_px, r.w, r.h, f->Rshift, f->Gshift, f->Bshift, f->Amask,
                 y0, y1);
      rects_.push_back(SDL_Rect{r.x, r.y + y0, r.w, y1 - y0});
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (!spans_.empty()) {
      shown_ = frame_;
      shown_w_ = frame_w_;
    }
  }
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (!rects_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
  }
}

void SdlHost::PresentRenderer() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (FrameReady()) {
    int out_w = 0, out_h = 0;
    // The window's drawable in pixels (more than its size in points on a
    // HiDPI screen).
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    const Rect r = PictureRect(out_w, out_h);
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
      RowsToDraw();
      const bool bgr = tex_format_ == SDL_PIXELFORMAT_BGR888 || tex_format_ == SDL_PIXELFORMAT_ABGR8888;
      bool drawn = true;
      for (const RowSpan& span : spans_) {
        int y0 = 0, y1 = 0;
        RowsShowing(frame_h_, r.h, span.first, span.last, y0, y1);
        void* pixels = nullptr;
        int pitch = 0;
        const SDL_Rect rows{0, y0, r.w, y1 - y0};
        if (y0 >= y1) continue;
        if (SDL_LockTexture(texture_, &rows, &pixels, &pitch) != 0) {
          drawn = false;
          continue;
        }
        ScaleSharp(frame_.data(), frame_w_, frame_h_, static_cast<uint32_t*>(pixels), pitch / 4, r.w, r.h,
                   bgr ? 0 : 16, 8, bgr ? 16 : 0, 0xFF000000u, y0, y1);
        SDL_UnlockTexture(texture_);
      }
      if (!spans_.empty()) {
        if (drawn) {
          shown_ = frame_;
          shown_w_ = frame_w_;
        } else {
          shown_.clear();  // drawn in full next time
        }
      }
      const SDL_Rect dst{r.x, r.y, r.w, r.h};
      SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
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

void SdlHost::TakeScreenshot() {
  if (!have_frame_ || frame_w_ <= 0 || frame_h_ <= 0 ||
      frame_.size() < size_t(frame_w_) * size_t(frame_h_) * 3) {
    std::fprintf(stderr, "pilemax: no picture to take yet\n");
    return;
  }
  const std::string& chosen = options_.settings.host.screenshots;
  const std::string dir = chosen.empty() ? DefaultScreenshotDir() : ExpandHome(chosen);
  std::string path;
  std::string why;
  if (MakeDirectories(dir, 0755, why)) path = NextScreenshotName(dir);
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
