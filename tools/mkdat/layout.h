// The layout of PILEMAX.DAT and the builder that fills it: every chunk at
// its fixed offset, packed and padded with zeros to its fixed size with the
// unpacked length in its last 4 bytes; the digit glyphs and the font lie
// unpacked in their places; 94,976 bytes in all, no options block (the
// program appends that itself).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/datafile.h"
#include "mkdat/content.h"

namespace mkdat {

constexpr uint32_t kDataFileSize = assets::kDataFileChunkBytes;
constexpr uint32_t kHeaderSize = 19;
// The 19 bytes before the first chunk, which the program never reads: a
// line that DOS's TYPE shows, then end-of-file.
inline constexpr char kHeaderText[kHeaderSize + 1] = "PILEMAX.DAT 1995\r\n\x1a";

enum class ChunkKind : uint8_t { kImage, kRaw, kDigitGlyphs, kFont };

// Where a picture is drawn decides the sizes it may have. `min_*` are the
// pixels the program reads from it (tile copies read fixed areas), `max_*`
// what fits its place on the screen.
struct Placement {
  uint16_t min_width = 1, max_width = 320;
  uint16_t min_height = 1, max_height = 200;
  // A rectangle of the screen the picture must stay out of (headings that
  // are drawn over it later); empty when x1 == x2.
  int16_t keep_out_x1 = 0, keep_out_y1 = 0, keep_out_x2 = 0, keep_out_y2 = 0;
  int16_t x = 0, y = 0;       // where it is drawn, for the keep-out test
  uint8_t max_colour = 255;   // highest palette index it may use
  const char* where = "";
};

// Which content item a chunk holds.
enum class Source : uint8_t { kPicture, kSong, kSample, kText, kDigitGlyphs, kFont };

struct ChunkSpec {
  const char* name;    // picture name, or song_N, sample_N, text_N, digit_glyphs, font
  uint32_t offset;
  uint16_t size;       // the chunk's budget: packed bytes + 4, or the unpacked block's space
  ChunkKind kind;
  Source source;
  uint8_t index;       // song 0..3, sample 0..4, text 0..1
  Placement placement; // pictures only
};

// The chunks in file order; each starts where the previous one ends.
const std::vector<ChunkSpec>& ChunkMap();
const ChunkSpec* FindChunk(const std::string& name);

// Checks every item of `c` against what the program will do with it:
// present, decodable sizes, picture dimensions and colours for its place,
// the font block's and song blocks' structure, the viewer texts' lines.
// On failure `why` lists every problem, one per line.
bool ValidateContent(const Content& c, std::string& why);

// Structure checks, also used on a built file's blocks.
bool ValidateFontBlock(const std::vector<uint8_t>& block, std::string& why);
bool ValidateSongBlock(const std::vector<uint8_t>& block, bool first_block, std::string& why);
bool ValidateViewerText(const std::string& text, std::string& why);

// Builds the whole file. `report` gets the budget table (chunk, offset,
// budget, used, spare) and, on failure, the problems. Returns false when an
// item is missing or invalid or does not fit its chunk; `out` is then
// incomplete and must not be written.
bool BuildDataFile(const Content& c, std::vector<uint8_t>& out, std::string& report);

}  // namespace mkdat
