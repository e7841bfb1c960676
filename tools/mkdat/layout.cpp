#include "mkdat/layout.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <thread>

#include "assets/datafile.h"
#include "mkdat/chunks.h"

namespace mkdat {

namespace {

Placement Exact(uint16_t w, uint16_t h, const char* where) {
  Placement p;
  p.min_width = p.max_width = w;
  p.min_height = p.max_height = h;
  p.where = where;
  return p;
}

Placement AtMost(uint16_t w, uint16_t h, const char* where) {
  Placement p;
  p.max_width = w;
  p.max_height = h;
  p.where = where;
  return p;
}

Placement AtLeast(uint16_t w, uint16_t h, const char* where) {
  Placement p;
  p.min_width = w;
  p.min_height = h;
  p.where = where;
  return p;
}

std::vector<ChunkSpec> MakeChunkMap() {
  // The title logo is drawn at (86, 0) before the panel headings are
  // assembled at (98, 10) and (97, 10), 176 x 55 each: it must keep clear
  // of x 97..273, y 10..64 or the headings would cut into it.
  Placement logo = AtMost(320 - 86, 200, "title screen at (86, 0), clear of the panel headings");
  logo.x = 86;
  logo.keep_out_x1 = 97;
  logo.keep_out_y1 = 10;
  logo.keep_out_x2 = 98 + 176;
  logo.keep_out_y2 = 10 + 55;
  // The fireworks are drawn over the picture and erase every pixel of
  // colour 40 and above.
  Placement fireworks = AtMost(319 - 13, 200 - 77, "info scene 2, smeared in at (13, 77) up to x 318");
  fireworks.max_colour = 39;

  namespace D = assets;
  const ChunkKind I = ChunkKind::kImage, R = ChunkKind::kRaw;
  const Source P = Source::kPicture;
  std::vector<ChunkSpec> m = {
      {"menu_backdrop", D::kMenuBackdrop.offset, D::kMenuBackdrop.size, I, P, 0, Exact(320, 200, "menu screen at (0, 0)")},
      {"title_logo", D::kTitleLogo.offset, D::kTitleLogo.size, I, P, 0, logo},
      {"hiscore_heading", D::kHighScoreHeading.offset, D::kHighScoreHeading.size, I, P, 0, Exact(176, 55, "title screen: 16 x 5 tiles of 11 x 11")},
      {"credits_heading", D::kCreditsHeading.offset, D::kCreditsHeading.size, I, P, 0, Exact(176, 55, "title screen: 16 x 5 tiles of 11 x 11")},
      {"game_over", D::kGameOverPicture.offset, D::kGameOverPicture.size, I, P, 0, AtMost(98, 153, "inside a well at (13, 45) and (209, 45)")},
      {"game_backdrop", D::kGameBackdrop.offset, D::kGameBackdrop.size, I, P, 0, Exact(320, 200, "game screen at (0, 0)")},
      {"four_row", D::kFourRowPicture.offset, D::kFourRowPicture.size, I, P, 0, AtLeast(88, 88, "centre area: its top-left 88 x 88 dissolved in")},
      {"pop1", D::kPopFrames[1].offset, D::kPopFrames[1].size, I, P, 0, AtMost(24, 33, "bonus-game target area 24 x 33")},
      {"pop2", D::kPopFrames[2].offset, D::kPopFrames[2].size, I, P, 0, AtMost(24, 33, "bonus-game target area 24 x 33")},
      {"pop3", D::kPopFrames[3].offset, D::kPopFrames[3].size, I, P, 0, AtMost(24, 33, "bonus-game target area 24 x 33")},
      {"choice_marker", D::kChoiceMarker.offset, D::kChoiceMarker.size, I, P, 0, AtMost(21 - 2, 32 - 5, "at (x + 2, y + 5) in the 21 x 32 it is cleared with")},
      {"hit1", D::kHitFrames[1].offset, D::kHitFrames[1].size, I, P, 0, AtMost(24, 33, "bonus-game target area 24 x 33")},
      {"hit2", D::kHitFrames[2].offset, D::kHitFrames[2].size, I, P, 0, AtMost(24, 33, "bonus-game target area 24 x 33")},
      {"hit3", D::kHitFrames[3].offset, D::kHitFrames[3].size, I, P, 0, AtMost(24, 33, "bonus-game target area 24 x 33")},
      {"options_picture", D::kOptionsPicture.offset, D::kOptionsPicture.size, I, P, 0, AtMost(320 - 20, 200 - 120, "options screen at (20, 120)")},
      {"song_1", D::kSongBlocks[1].offset, D::kSongBlocks[1].size, R, Source::kSong, 0, {}},
      {"song_2", D::kSongBlocks[2].offset, D::kSongBlocks[2].size, R, Source::kSong, 1, {}},
      {"song_3", D::kSongBlocks[3].offset, D::kSongBlocks[3].size, R, Source::kSong, 2, {}},
      {"song_4", D::kSongBlocks[4].offset, D::kSongBlocks[4].size, R, Source::kSong, 3, {}},
      {"digit_glyphs", D::kDigitGlyphs.offset, D::kDigitGlyphs.size, ChunkKind::kDigitGlyphs, Source::kDigitGlyphs, 0, {}},
      {"text_1", D::kViewerTexts[1].offset, D::kViewerTexts[1].size, R, Source::kText, 0, {}},
      {"text_2", D::kViewerTexts[2].offset, D::kViewerTexts[2].size, R, Source::kText, 1, {}},
      {"info1", D::kNamesPicture.offset, D::kNamesPicture.size, I, P, 0, AtMost(320, 200, "info scene 3, slid in at row 0")},
      {"info2", D::kFireworksPicture.offset, D::kFireworksPicture.size, I, P, 0, fireworks},
      {"info3", D::kLogoPicture.offset, D::kLogoPicture.size, I, P, 0,
       AtMost(320 - 10, 466 - 240, "info scene 1 at (10, 240), seen in rows 226..465 when it stops")},
      {"font", D::kFontBlock.offset, D::kFontBlock.size, ChunkKind::kFont, Source::kFont, 0, {}},
      {"level_picture", D::kLevelPictures[1].offset, D::kLevelPictures[1].size, I, P, 0, AtLeast(88, 88, "centre area: its top-left 88 x 88 dissolved in")},
      {"sample_0", D::kSamples[0].offset, D::kSamples[0].size, R, Source::kSample, 0, {}},
      {"sample_1", D::kSamples[1].offset, D::kSamples[1].size, R, Source::kSample, 1, {}},
      {"sample_2", D::kSamples[2].offset, D::kSamples[2].size, R, Source::kSample, 2, {}},
      {"sample_3", D::kSamples[3].offset, D::kSamples[3].size, R, Source::kSample, 3, {}},
      {"sample_4", D::kSamples[4].offset, D::kSamples[4].size, R, Source::kSample, 4, {}},
  };
  return m;
}

constexpr int kFontGlyphs = assets::kGlyphCount;  // glyph numbers 0..55 of the two mappings
constexpr int kViewerBandRows = 12;    // a text line's band in the viewer
constexpr size_t kPatternBytes = 64 * 9 * 5;

std::string Fmt(const char* f, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

void Problem(std::string& why, const std::string& what) {
  why += what;
  why += '\n';
}

bool ValidatePicture(const std::string& name, const Picture& p, const Placement& pl, std::string& why) {
  const size_t before = why.size();
  const size_t count = size_t(p.width) * p.height;
  if (p.pixels.size() != count) {
    Problem(why, Fmt("%s: %zu pixels for %ux%u", name.c_str(), p.pixels.size(), p.width, p.height));
    return false;
  }
  if (p.width < pl.min_width || p.width > pl.max_width || p.height < pl.min_height || p.height > pl.max_height) {
    Problem(why, Fmt("%s: %ux%u does not fit its place (%s: width %u..%u, height %u..%u)", name.c_str(), p.width,
                     p.height, pl.where, pl.min_width, pl.max_width, pl.min_height, pl.max_height));
  }
  if (count > kMaxImagePixels) Problem(why, Fmt("%s: %zu pixels, at most %u", name.c_str(), count, kMaxImagePixels));
  const size_t unpacked = (p.sixteen_colour ? kImg016Header + (count + 1) / 2 : kImg256Header + count);
  if (unpacked > kMaxImageUnpacked) {
    Problem(why, Fmt("%s: %zu bytes unpacked, at most %u", name.c_str(), unpacked, kMaxImageUnpacked));
  }
  if (pl.keep_out_x1 != pl.keep_out_x2) {
    const int x2 = pl.x + p.width, y2 = pl.y + p.height;
    if (pl.x < pl.keep_out_x2 && x2 > pl.keep_out_x1 && pl.y < pl.keep_out_y2 && y2 > pl.keep_out_y1) {
      Problem(why, Fmt("%s: %ux%u at (%d, %d) reaches into x %d..%d, y %d..%d (%s)", name.c_str(), p.width, p.height,
                       pl.x, pl.y, pl.keep_out_x1, pl.keep_out_x2 - 1, pl.keep_out_y1, pl.keep_out_y2 - 1, pl.where));
    }
  }
  const uint8_t top = p.pixels.empty() ? 0 : *std::max_element(p.pixels.begin(), p.pixels.end());
  if (p.sixteen_colour && top > 15) Problem(why, Fmt("%s: sixteen-colour picture uses colour %u", name.c_str(), top));
  if (top > pl.max_colour) {
    Problem(why, Fmt("%s: uses colour %u, its place allows 0..%u", name.c_str(), top, pl.max_colour));
  }
  for (uint8_t v : p.palette) {
    if (v > 63) {
      Problem(why, Fmt("%s: palette value %u above 63", name.c_str(), v));
      break;
    }
  }
  return why.size() == before;
}

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

void PutLength(std::vector<uint8_t>& out, size_t at, uint32_t n) {
  for (int k = 0; k < 4; ++k) out[at + size_t(k)] = uint8_t(n >> (8 * k));
}

}  // namespace

const std::vector<ChunkSpec>& ChunkMap() {
  static const std::vector<ChunkSpec> map = MakeChunkMap();
  return map;
}

const ChunkSpec* FindChunk(const std::string& name) {
  for (const ChunkSpec& c : ChunkMap()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

bool ValidateFontBlock(const std::vector<uint8_t>& b, std::string& why) {
  const size_t before = why.size();
  const ChunkSpec& spec = *FindChunk("font");
  if (b.size() > spec.size) Problem(why, Fmt("font: block of %zu bytes, its space is %u", b.size(), spec.size));
  if (b.size() < 66) {
    Problem(why, Fmt("font: block of %zu bytes is shorter than its 66-byte header", b.size()));
    return false;
  }
  const int n = Word(b, 0);
  if (n != kFontGlyphs) Problem(why, Fmt("font: %d glyphs, the text mappings use %d", n, kFontGlyphs));
  int max_w = 0, max_h = 0;
  for (int c = 0; c < 4; ++c) {
    max_w = std::max<int>(max_w, b[size_t(10 + c)]);
    max_h = std::max<int>(max_h, b[size_t(14 + c)]);
  }
  if (n * (max_w * max_h + 2) > 65535) Problem(why, "font: glyph data passes 64 KB");
  size_t pos = 66;
  std::set<int> used_classes;
  for (int g = 0; g < n; ++g) {
    if (pos >= b.size()) {
      Problem(why, Fmt("font: block ends inside glyph %d", g));
      break;
    }
    const int c = b[pos];
    if (c < 1 || c > 4) {
      Problem(why, Fmt("font: glyph %d has size class %d (1..4)", g, c));
      break;
    }
    used_classes.insert(c);
    const int w = b[size_t(9 + c)], h = b[size_t(13 + c)];
    pos += 1 + size_t(w * h / 2);
    if (pos > b.size()) {
      Problem(why, Fmt("font: block ends inside glyph %d", g));
      break;
    }
  }
  for (int c : used_classes) {
    const int w = b[size_t(9 + c)], h = b[size_t(13 + c)];
    if (w == 0 || h == 0) Problem(why, Fmt("font: class %d is %dx%d", c, w, h));
    if ((w * h) % 2 != 0) Problem(why, Fmt("font: class %d is %dx%d, an odd pixel count loses a pixel", c, w, h));
    if (h > kViewerBandRows) Problem(why, Fmt("font: class %d is %d rows, a text line has %d", c, h, kViewerBandRows));
  }
  return why.size() == before;
}

bool ValidateSongBlock(const std::vector<uint8_t>& b, bool first_block, std::string& why) {
  const size_t before = why.size();
  const char* name = first_block ? "song block 1" : "song block 2";
  size_t pos = 0;
  auto need = [&](size_t n) {
    if (pos + n > b.size()) {
      Problem(why, Fmt("%s: ends at byte %zu inside its header", name, b.size()));
      return false;
    }
    return true;
  };
  if (first_block) {
    if (!need(1)) return false;
    if (b[0] == 0) Problem(why, Fmt("%s: speed 0", name));
    pos = 1;
    for (;;) {
      if (!need(1)) return false;
      const int number = b[pos++];
      if (number == 0) break;
      if (number > 31) Problem(why, Fmt("%s: instrument number %d (1..31)", name, number));
      if (!need(11)) return false;
      pos += 11;
    }
  }
  if (!need(1)) return false;
  const int len = b[pos++];
  if (len < 1 || len > 128) Problem(why, Fmt("%s: order length %d (1..128)", name, len));
  if (!need(size_t(len) + 64)) return false;
  const std::vector<uint8_t> order(b.begin() + long(pos), b.begin() + long(pos) + len);
  pos += size_t(len);
  std::array<uint16_t, 32> offsets{};
  for (int p = 0; p < 32; ++p) offsets[size_t(p)] = Word(b, pos + size_t(2 * p));
  const size_t header_end = pos + 64;
  std::set<int> used;
  for (int i = 0; i < len; ++i) {
    const int e = order[size_t(i)];
    if (e < 0x80) {
      if (e > 31) Problem(why, Fmt("%s: order entry %d is pattern %d (0..31)", name, i, e));
      used.insert(e);
    } else {
      const int target = e & 0x7F;
      if (i == 0) Problem(why, Fmt("%s: order entry 0 must be a pattern", name));
      if (target >= len || order[size_t(target)] >= 0x80) {
        Problem(why, Fmt("%s: order entry %d continues at entry %d, which is not a pattern", name, i, target));
      }
    }
  }
  for (int p : used) {
    if (p > 31) continue;
    const size_t off = offsets[size_t(p)];
    if (off < header_end || off + kPatternBytes > b.size()) {
      Problem(why, Fmt("%s: pattern %d at offset %zu does not lie within the block (%zu..%zu)", name, p, off,
                       header_end, b.size() - std::min(b.size(), kPatternBytes)));
      continue;
    }
    for (size_t ev = 0; ev < 64 * 9; ++ev) {
      const uint8_t* e = b.data() + off + ev * 5;
      const bool plays = e[0] >= 1 && e[0] <= 12;
      if (plays && e[1] > 7) {
        Problem(why, Fmt("%s: pattern %d row %zu channel %zu octave %u (0..7)", name, p, ev / 9, ev % 9, e[1]));
      }
      if (plays && e[2] > 31) {
        Problem(why, Fmt("%s: pattern %d row %zu channel %zu instrument %u (0..31)", name, p, ev / 9, ev % 9, e[2]));
      }
    }
  }
  return why.size() == before;
}

bool ValidateViewerText(const std::string& text, std::string& why) {
  const size_t before = why.size();
  if (text.empty()) {
    Problem(why, "text is empty");
    return false;
  }
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
    Problem(why, "text does not end with CR LF: its last line would not be shown");
  }
  int line = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t cr = text.find('\r', start);
    if (cr == std::string::npos) cr = text.size();
    const std::string_view l(text.data() + start, cr - start);
    ++line;
    if (l.size() > 100) Problem(why, Fmt("text line %d: %zu characters (at most 100)", line, l.size()));
    int width = 0;
    for (char ch : l) {
      const int g = assets::ViewerGlyph(ch);
      if (g < 0 && ch != ' ') {
        Problem(why, Fmt("text line %d: character %d has no glyph in the viewer", line, int(uint8_t(ch))));
      }
      width += g < 0 ? 7 : assets::kGlyphAdvance[size_t(g)] + 1;
    }
    if (width > 320) Problem(why, Fmt("text line %d: %d pixels wide (at most 320)", line, width));
    start = cr + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  if (line > 199) Problem(why, Fmt("text: %d lines (at most 199)", line));
  return why.size() == before;
}

bool ValidateContent(const Content& c, std::string& why) {
  const size_t before = why.size();
  for (const ChunkSpec& spec : ChunkMap()) {
    const std::string name = spec.name;
    switch (spec.source) {
      case Source::kPicture: {
        const auto it = c.pictures.find(name);
        if (it == c.pictures.end()) {
          Problem(why, name + ": missing");
        } else {
          ValidatePicture(name, it->second, spec.placement, why);
        }
        break;
      }
      case Source::kSong: {
        const auto& b = c.song_blocks[spec.index];
        if (b.empty()) {
          Problem(why, name + ": missing");
        } else {
          if (b.size() > kMaxRawUnpacked) Problem(why, Fmt("%s: %zu bytes, at most %u", name.c_str(), b.size(), kMaxRawUnpacked));
          std::string w;
          if (!ValidateSongBlock(b, spec.index % 2 == 0, w)) why += name + ": " + w;
        }
        break;
      }
      case Source::kSample: {
        const auto& b = c.samples[spec.index];
        if (b.empty()) Problem(why, name + ": missing");
        if (b.size() > kMaxRawUnpacked) Problem(why, Fmt("%s: %zu bytes, at most %u", name.c_str(), b.size(), kMaxRawUnpacked));
        break;
      }
      case Source::kText: {
        const auto& t = c.texts[spec.index];
        if (t.empty()) {
          Problem(why, name + ": missing");
        } else {
          if (t.size() > kMaxRawUnpacked) Problem(why, Fmt("%s: %zu bytes, at most %u", name.c_str(), t.size(), kMaxRawUnpacked));
          std::string w;
          if (!ValidateViewerText(t, w)) {
            // Prefix every line with the chunk's name.
            size_t s = 0;
            while (s < w.size()) {
              const size_t e = w.find('\n', s);
              why += name + ": " + w.substr(s, e - s) + "\n";
              s = e + 1;
            }
          }
        }
        break;
      }
      case Source::kDigitGlyphs:
        if (c.digit_glyphs.empty()) {
          Problem(why, name + ": missing");
        } else if (c.digit_glyphs.size() != spec.size) {
          Problem(why, Fmt("%s: %zu bytes, must be %u (eleven 5 x 11 glyphs)", name.c_str(), c.digit_glyphs.size(), spec.size));
        }
        break;
      case Source::kFont:
        if (c.font_block.empty()) {
          Problem(why, name + ": missing");
        } else {
          ValidateFontBlock(c.font_block, why);
        }
        break;
    }
  }
  for (const auto& [name, p] : c.pictures) {
    const ChunkSpec* spec = FindChunk(name);
    if (spec == nullptr || spec->source != Source::kPicture) Problem(why, name + ": picture has no place in the file");
  }
  return why.size() == before;
}

bool BuildDataFile(const Content& c, std::vector<uint8_t>& out, std::string& report) {
  std::string problems;
  bool ok = ValidateContent(c, problems);
  const std::vector<ChunkSpec>& map = ChunkMap();

  // The unpacked bytes of every item; missing ones (or pictures that cannot
  // be encoded) stay absent.
  struct Item {
    bool present = false;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> packed;  // packed chunks: stream + 4-byte length
  };
  std::vector<Item> items(map.size());
  for (size_t k = 0; k < map.size(); ++k) {
    const ChunkSpec& spec = map[k];
    Item& it = items[k];
    try {
      switch (spec.source) {
        case Source::kPicture: {
          const auto p = c.pictures.find(spec.name);
          if (p != c.pictures.end() && p->second.pixels.size() == size_t(p->second.width) * p->second.height) {
            it.bytes = EncodeImage(p->second);
            it.present = true;
          }
          break;
        }
        case Source::kSong: it.bytes = c.song_blocks[spec.index]; break;
        case Source::kSample: it.bytes = c.samples[spec.index]; break;
        case Source::kText: it.bytes.assign(c.texts[spec.index].begin(), c.texts[spec.index].end()); break;
        case Source::kDigitGlyphs: it.bytes = c.digit_glyphs; break;
        case Source::kFont: it.bytes = c.font_block; break;
      }
      if (spec.source != Source::kPicture) it.present = !it.bytes.empty();
    } catch (const std::exception& e) {
      Problem(problems, Fmt("%s: %s", spec.name, e.what()));
      ok = false;
    }
  }

  // Packing is the slow part and every chunk packs on its own: spread the
  // chunks over a few threads. The result does not depend on the order.
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t k = next++; k < map.size(); k = next++) {
      const bool packed_kind = map[k].kind == ChunkKind::kImage || map[k].kind == ChunkKind::kRaw;
      if (items[k].present && packed_kind) items[k].packed = PackChunk(items[k].bytes);
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();

  out.assign(kDataFileSize, 0);
  std::memcpy(out.data(), kHeaderText, kHeaderSize);
  report += Fmt("%-16s %6s %6s %6s %6s\n", "chunk", "offset", "budget", "used", "spare");
  uint32_t expected_offset = kHeaderSize;
  uint32_t total_budget = 0, total_used = 0;
  for (size_t k = 0; k < map.size(); ++k) {
    const ChunkSpec& spec = map[k];
    const Item& it = items[k];
    if (spec.offset != expected_offset) {
      Problem(problems, Fmt("%s: chunk map gap at %u", spec.name, spec.offset));
      ok = false;
    }
    expected_offset = spec.offset + spec.size;
    total_budget += spec.size;
    if (!it.present) {
      report += Fmt("%-16s %6u %6u %6s %6s\n", spec.name, spec.offset, spec.size, "-", "-");
      ok = false;
      continue;
    }
    const bool packed_kind = spec.kind == ChunkKind::kImage || spec.kind == ChunkKind::kRaw;
    const std::vector<uint8_t>& data = packed_kind ? it.packed : it.bytes;
    const size_t used = data.size();
    if (used <= spec.size) {
      if (packed_kind) {
        // The stream at the chunk's start, zeros, the length in its last 4 bytes.
        std::copy(data.begin(), data.end() - 4, out.begin() + spec.offset);
        PutLength(out, spec.offset + spec.size - 4u, uint32_t(it.bytes.size()));
      } else {
        std::copy(data.begin(), data.end(), out.begin() + spec.offset);
      }
    }
    const long spare = long(spec.size) - long(used);
    report += Fmt("%-16s %6u %6u %6zu %6ld%s\n", spec.name, spec.offset, spec.size, used, spare,
                  spare < 0 ? "  DOES NOT FIT" : "");
    if (spare < 0) {
      Problem(problems, Fmt("%s: %zu bytes, %ld over its budget of %u", spec.name, used, -spare, spec.size));
      ok = false;
    }
    total_used += uint32_t(used);
  }
  if (expected_offset != kDataFileSize) {
    Problem(problems, Fmt("chunk map ends at %u, not %u", expected_offset, kDataFileSize));
    ok = false;
  }
  report += Fmt("%-16s %6s %6u %6u %6ld\n", "total", "", total_budget, total_used, long(total_budget) - long(total_used));
  if (!ok) report += "\nproblems:\n" + problems;
  return ok;
}

}  // namespace mkdat
