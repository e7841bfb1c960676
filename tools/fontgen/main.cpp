// fontgen: converts a PSF console font (gzip-compressed or not) into the
// C++ table of the 256 code page 437 glyphs the text screen is drawn with.
//
//   fontgen FONT.psf[.gz] OUT.cpp
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fontgen/psf.h"

namespace {

// Reads a whole file, undoing gzip compression where there is any (zlib
// passes plain files through unchanged).
bool ReadMaybeGzipped(const std::string& path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buf[16384];
  for (;;) {
    const int n = gzread(f, buf, sizeof buf);
    if (n < 0) {
      gzclose(f);
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
    if (out.size() > (16u << 20)) {  // no console font is this large
      gzclose(f);
      return false;
    }
  }
  return gzclose(f) == Z_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontgen FONT.psf[.gz] OUT.cpp\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  std::vector<uint8_t> data;
  if (!ReadMaybeGzipped(in, data)) {
    std::fprintf(stderr, "fontgen: cannot read %s\n", in.c_str());
    return 1;
  }
  fontgen::PsfFont font;
  std::string error;
  std::array<uint8_t, 256 * 16> glyphs{};
  if (!fontgen::ParsePsf(data, font, error) || !fontgen::Cp437Glyphs(font, glyphs, error)) {
    std::fprintf(stderr, "fontgen: %s: %s\n", in.c_str(), error.c_str());
    return 1;
  }
  const std::string name = in.substr(in.find_last_of('/') + 1);
  const std::string source = fontgen::FontSource(glyphs, name);
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f << source;
  f.close();
  if (!f) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
