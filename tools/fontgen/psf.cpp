#include "fontgen/psf.h"

#include <cstdio>

#include "host/cp437.h"

namespace fontgen {

namespace {

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

void Map(PsfFont& font, char32_t cp, int glyph) { font.unicode.emplace(cp, glyph); }

bool ParsePsf1(const std::vector<uint8_t>& d, PsfFont& font, std::string& error) {
  if (d.size() < 4) {
    error = "PSF1 header cut short";
    return false;
  }
  const uint8_t mode = d[2];
  font.width = 8;
  font.height = d[3];
  font.count = (mode & 0x01) ? 512 : 256;
  font.bytes_per_row = 1;
  if (font.height == 0) {
    error = "PSF1 glyphs of height 0";
    return false;
  }
  const size_t glyph_bytes = size_t(font.count) * size_t(font.height);
  if (d.size() - 4 < glyph_bytes) {
    error = "PSF1 glyphs cut short";
    return false;
  }
  font.glyphs.assign(d.begin() + 4, d.begin() + 4 + std::ptrdiff_t(glyph_bytes));
  if ((mode & 0x06) == 0) return true;  // no Unicode table
  size_t at = 4 + glyph_bytes;
  for (int g = 0; g < font.count; ++g) {
    bool in_sequence = false;
    for (;;) {
      if (d.size() - at < 2) {
        error = "PSF1 Unicode table cut short";
        return false;
      }
      const uint16_t u = uint16_t(d[at] | d[at + 1] << 8);
      at += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE) {
        in_sequence = true;  // combining sequences follow: not single characters
        continue;
      }
      if (!in_sequence) Map(font, u, g);
    }
  }
  return true;
}

// One UTF-8 character at `at`; false for a malformed or cut one.
bool DecodeUtf8(const std::vector<uint8_t>& d, size_t& at, char32_t& cp) {
  const uint8_t b = d[at];
  int len = 0;
  if (b < 0x80) {
    cp = b, len = 1;
  } else if ((b & 0xE0) == 0xC0) {
    cp = b & 0x1F, len = 2;
  } else if ((b & 0xF0) == 0xE0) {
    cp = b & 0x0F, len = 3;
  } else if ((b & 0xF8) == 0xF0) {
    cp = b & 0x07, len = 4;
  } else {
    return false;
  }
  if (d.size() - at < size_t(len)) return false;
  for (int i = 1; i < len; ++i) {
    const uint8_t c = d[at + size_t(i)];
    if ((c & 0xC0) != 0x80) return false;
    cp = cp << 6 | (c & 0x3F);
  }
  at += size_t(len);
  return true;
}

bool ParsePsf2(const std::vector<uint8_t>& d, PsfFont& font, std::string& error) {
  if (d.size() < 32) {
    error = "PSF2 header cut short";
    return false;
  }
  const uint32_t header = Le32(d, 8), flags = Le32(d, 12), count = Le32(d, 16), charsize = Le32(d, 20);
  const uint32_t height = Le32(d, 24), width = Le32(d, 28);
  if (width == 0 || height == 0 || width > 64 || height > 64 || count == 0 || count > 65536) {
    error = "PSF2 glyph size or count out of range";
    return false;
  }
  const uint32_t row = (width + 7) / 8;
  if (charsize != row * height) {
    error = "PSF2 glyph size does not match its width and height";
    return false;
  }
  if (header < 32 || header > d.size()) {
    error = "PSF2 header size out of range";
    return false;
  }
  const size_t glyph_bytes = size_t(count) * charsize;
  if (d.size() - header < glyph_bytes) {
    error = "PSF2 glyphs cut short";
    return false;
  }
  font.width = int(width);
  font.height = int(height);
  font.count = int(count);
  font.bytes_per_row = int(row);
  font.glyphs.assign(d.begin() + header, d.begin() + std::ptrdiff_t(header + glyph_bytes));
  if ((flags & 1) == 0) return true;
  size_t at = header + glyph_bytes;
  for (uint32_t g = 0; g < count; ++g) {
    bool in_sequence = false;
    for (;;) {
      if (at >= d.size()) {
        error = "PSF2 Unicode table cut short";
        return false;
      }
      if (d[at] == 0xFF) {
        ++at;
        break;
      }
      if (d[at] == 0xFE) {
        ++at;
        in_sequence = true;
        continue;
      }
      char32_t cp = 0;
      if (!DecodeUtf8(d, at, cp)) {
        error = "PSF2 Unicode table holds malformed UTF-8";
        return false;
      }
      if (!in_sequence) Map(font, cp, int(g));
    }
  }
  return true;
}

}  // namespace

bool ParsePsf(const std::vector<uint8_t>& data, PsfFont& font, std::string& error) {
  font = PsfFont{};
  if (data.size() >= 2 && data[0] == 0x36 && data[1] == 0x04) return ParsePsf1(data, font, error);
  if (data.size() >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A && data[3] == 0x86) {
    return ParsePsf2(data, font, error);
  }
  error = "not a PSF font";
  return false;
}

bool Cp437Glyphs(const PsfFont& font, std::array<uint8_t, 256 * 16>& out, std::string& error) {
  if (font.width != 8 || font.height != 16) {
    error = "the font is " + std::to_string(font.width) + " x " + std::to_string(font.height) + ", not 8 x 16";
    return false;
  }
  if (font.unicode.empty()) {
    error = "the font has no Unicode table";
    return false;
  }
  std::string missing;
  for (int c = 0; c < 256; ++c) {
    const char32_t cp = host::Cp437ToUnicode(uint8_t(c));
    const auto it = font.unicode.find(cp);
    if (it == font.unicode.end()) {
      char b[16];
      std::snprintf(b, sizeof b, " %02Xh", c);
      missing += b;
      continue;
    }
    const size_t from = size_t(it->second) * 16;
    for (size_t y = 0; y < 16; ++y) out[size_t(c) * 16 + y] = font.glyphs[from + y];
  }
  if (!missing.empty()) {
    error = "the font lacks code page 437 characters" + missing;
    return false;
  }
  return true;
}

std::string FontSource(const std::array<uint8_t, 256 * 16>& glyphs, const std::string& origin) {
  std::string s;
  s += "// Generated at build time by fontgen from " + origin + "; do not edit.\n";
  s += "#include \"host/cp437_font.h\"\n\nnamespace host {\n\n";
  s += "const uint8_t kCp437Font8x16[256][16] = {\n";
  char b[8];
  for (int c = 0; c < 256; ++c) {
    s += "    {";
    for (int y = 0; y < 16; ++y) {
      std::snprintf(b, sizeof b, "0x%02X", glyphs[size_t(c) * 16 + size_t(y)]);
      s += b;
      if (y < 15) s += ", ";
    }
    std::snprintf(b, sizeof b, "%02X", c);
    s += "},  // ";
    s += b;
    s += "\n";
  }
  s += "};\n\n}  // namespace host\n";
  return s;
}

}  // namespace fontgen
