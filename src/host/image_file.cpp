#include "host/image_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp; the handlers keep it from printing.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Encodes into `out`. Kept apart from EncodePng so that no object with a
// destructor lives in the frame that setjmp returns into twice.
bool Encode(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Frames are flat areas of a few colours: the Sub and Up filters with a
  // middling level compress them well at a small part of the cost of the
  // strongest settings.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  const size_t stride = size_t(width) * 3;
  for (int y = 0; y < height; ++y) png_write_row(png, rgb + size_t(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The bytes being read, and how far.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  if (n > s->size - s->pos) png_error(png, "truncated");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

// Decodes into `rgb` through libpng's transforms: palettes and small depths
// expanded, 16-bit samples scaled to 8, grey made RGB, alpha composited
// onto black, interlacing undone. Like Encode, every object with a
// destructor lives in the caller's frame.
bool Decode(Source* source, std::vector<uint8_t>* rgb, std::vector<png_bytep>* rows, uint32_t* width,
            uint32_t* height) {
  if (source->size < 8 || png_sig_cmp(source->data, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, source, ReadBytes);
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_read_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w == 0 || h == 0 || w > uint32_t(kMaxPngSide) || h > uint32_t(kMaxPngSide)) png_error(png, "too large");
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_color_16 black{};
  png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = size_t(w) * 3;
  if (png_get_rowbytes(png, info) != stride || png_get_bit_depth(png, info) != 8) png_error(png, "unexpected layout");
  rgb->assign(stride * h, 0);
  rows->resize(h);
  for (uint32_t y = 0; y < h; ++y) (*rows)[y] = rgb->data() + y * stride;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = w;
  *height = h;
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const uint8_t* rgb, int width, int height) {
  std::vector<uint8_t> out;
  if (rgb == nullptr || width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) return out;
  if (!Encode(rgb, width, height, &out)) out.clear();
  return out;
}

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height) {
  const std::vector<uint8_t> png = EncodePng(rgb, width, height);
  if (png.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

bool DecodePng(const std::vector<uint8_t>& png, std::vector<uint8_t>& rgb, int& width, int& height) {
  width = height = 0;
  Source source{png.data(), png.size(), 0};
  std::vector<png_bytep> rows;
  uint32_t w = 0, h = 0;
  if (!Decode(&source, &rgb, &rows, &w, &h)) return false;
  width = int(w);
  height = int(h);
  return true;
}

}  // namespace host
