#include "screens/highscores.h"

#include <cstring>
#include <string>

#include "assets/reboot.h"
#include "input/keyboard.h"
#include "pc/pc.h"
#include "screens/text.h"
#include "video/palette.h"
#include "video/vga13.h"

namespace screens {

HighScoreEntry HighScoreTable[kHighScoreCount + 1];
const uint8_t HighScoreKey[8] = {0x5A, 0xC3, 0x17, 0x8E, 0x61, 0xF4, 0x2B, 0x9D};
uint8_t HighScoresLoaded = 0;

namespace {

constexpr const char* kHighScoreFile = "pilemax.hsc";
// The new table is written here first and renamed over the old file.
constexpr const char* kHighScoreNewFile = "pilemax.tmp";
// The name of an entry whose player typed none.
constexpr std::string_view kNoName = "NONAME!";
constexpr char kHeader[kHighScoreHeaderSize] = {'N', 'o', 'r', 'v', 'a', 'l', 'i', 's', ' ',
                                                '1', '9', '9', '5', 0x0D, 0x0A, 0x1A, 0x00};

struct DefaultEntry {
  const char* name;
  uint16_t score;
};
constexpr DefaultEntry kDefaults[kHighScoreCount] = {
    {"ARCHITECT", 5000}, {"MASON", 4500},    {"CARPENTER", 4000}, {"FOREMAN", 3500},
    {"BRICKIE", 3000},   {"SCAFFOLDER", 2500}, {"ROOFER", 2000},  {"GLAZIER", 1500},
    {"PLASTERER", 1000}, {"TILER", 500},
};

void SetEntry(HighScoreEntry& e, std::string_view name, uint16_t score) {
  const size_t n = name.size() < kMaxNameLength ? name.size() : kMaxNameLength;
  e.NameLength = uint8_t(n);
  std::memset(e.Name, 0, sizeof e.Name);
  std::memcpy(e.Name, name.data(), n);
  e.Score = score;
}

void EncodeTable(uint8_t* out, const HighScoreEntry* entries) {
  for (int i = 0; i < kHighScoreCount; ++i) {
    uint8_t* p = out + i * kHighScoreEntrySize;
    p[0] = entries[i].NameLength;
    std::memcpy(p + 1, entries[i].Name, kMaxNameLength);
    p[11] = uint8_t(entries[i].Score);
    p[12] = uint8_t(entries[i].Score >> 8);
  }
}

void DecodeTable(const uint8_t* in, HighScoreEntry* entries) {
  for (int i = 0; i < kHighScoreCount; ++i) {
    const uint8_t* p = in + i * kHighScoreEntrySize;
    // A length above 10 names more characters than an entry holds: only the
    // ten that are there count.
    entries[i].NameLength = p[0] <= kMaxNameLength ? p[0] : kMaxNameLength;
    std::memcpy(entries[i].Name, p + 1, kMaxNameLength);
    entries[i].Score = uint16_t(p[11] | (p[12] << 8));
  }
}

// The name-entry keys: Q..P, A..L, Z..M and Space.
char NameCharacter(uint8_t key) {
  static constexpr char kTopRow[] = "QWERTYUIOP";
  static constexpr char kMiddleRow[] = "ASDFGHJKL";
  static constexpr char kBottomRow[] = "ZXCVBNM";
  if (key >= 16 && key <= 25) return kTopRow[key - 16];
  if (key >= 30 && key <= 38) return kMiddleRow[key - 30];
  if (key >= 44 && key <= 50) return kBottomRow[key - 44];
  if (key == 57) return ' ';
  return 0;
}

}  // namespace

void SetDefaultHighScores() {
  for (int i = 0; i < kHighScoreCount; ++i) SetEntry(HighScoreTable[i + 1], kDefaults[i].name, kDefaults[i].score);
}

void ScrambleNames(HighScoreEntry* entries, int count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t n = entries[i].NameLength <= kMaxNameLength ? entries[i].NameLength : kMaxNameLength;
    for (int k = 1; k <= n; ++k) entries[i].Name[k - 1] = char(entries[i].Name[k - 1] ^ HighScoreKey[(k - 1) % 8]);
  }
}

namespace {

// A save that was stopped after the old file was erased and before the new
// one took its name leaves the complete new table in pilemax.tmp. Such a
// file (the whole 147 bytes, the right header) is the table: it is read and
// renamed to pilemax.hsc. Anything less is the remains of a save stopped
// while writing, and is left for the next save to replace.
bool RecoverNewFile() {
  pc::SetIoChecks(false);
  pc::File f;
  pc::Assign(f, kHighScoreNewFile);
  pc::Reset(f, 1);
  bool complete = false;
  uint8_t image[kHighScoreFileSize];
  if (pc::IoResult() == 0) {
    if (pc::FileSize(f) == int32_t(kHighScoreFileSize) && pc::IoResult() == 0) {
      uint16_t got = 0;
      pc::BlockRead(f, image, kHighScoreFileSize, &got);
      complete = pc::IoResult() == 0 && got == kHighScoreFileSize &&
                 std::memcmp(image, kHeader, kHighScoreHeaderSize) == 0;
    }
    pc::Close(f);
    pc::IoResult();
  }
  if (complete) {
    pc::RenameFile(f, kHighScoreFile);
    pc::IoResult();  // a directory that refuses the rename still gives the table
    DecodeTable(image + kHighScoreHeaderSize, HighScoreTable + 1);
    ScrambleNames(HighScoreTable + 1, kHighScoreCount);
  }
  pc::SetIoChecks(true);
  return complete;
}

}  // namespace

void LoadHighScores() {
  HighScoresLoaded = 0;
  uint16_t attributes = 0;
  if (pc::dos::GetAttributes(kHighScoreFile, attributes) != 0) {
    if (!RecoverNewFile()) SetDefaultHighScores();
    HighScoresLoaded = 1;
    return;
  }
  pc::File f;
  pc::Assign(f, kHighScoreFile);
  pc::Reset(f, 1);
  pc::Seek(f, int32_t(kHighScoreHeaderSize));
  uint8_t table[kHighScoreCount * kHighScoreEntrySize];
  pc::BlockRead(f, table, sizeof table);  // a short file is a run-time error
  pc::Close(f);
  DecodeTable(table, HighScoreTable + 1);
  ScrambleNames(HighScoreTable + 1, kHighScoreCount);
  HighScoresLoaded = 1;
}

uint16_t SaveHighScores() {
  if (HighScoresLoaded == 0) return 0;
  const assets::RebootGuard no_reboot_while_writing;

  uint8_t image[kHighScoreFileSize];
  std::memcpy(image, kHeader, kHighScoreHeaderSize);
  HighScoreEntry scrambled[kHighScoreCount];
  std::memcpy(scrambled, HighScoreTable + 1, sizeof scrambled);
  ScrambleNames(scrambled, kHighScoreCount);
  EncodeTable(image + kHighScoreHeaderSize, scrambled);

  pc::SetIoChecks(false);
  uint16_t error = 0;
  auto check = [&error]() {
    const uint16_t e = pc::IoResult();
    if (error == 0) error = e;
    return error == 0;
  };
  pc::File f;
  pc::Assign(f, kHighScoreNewFile);
  pc::Rewrite(f, 1);
  if (check()) {
    uint16_t written = 0;
    pc::BlockWrite(f, image, kHighScoreFileSize, &written);
    if (check() && written != kHighScoreFileSize) error = 101;  // disk full
    pc::Close(f);
    check();
    if (error != 0) {
      pc::Erase(f);  // the partial new file goes; the old file stays
      pc::IoResult();
    }
  }
  if (error == 0) {
    pc::File old;
    pc::Assign(old, kHighScoreFile);
    pc::Erase(old);
    pc::IoResult();  // no old file is fine
    pc::RenameFile(f, kHighScoreFile);
    if (!check()) {
      pc::Erase(f);  // the old file could not be replaced (read-only)
      pc::IoResult();
    }
  }
  pc::SetIoChecks(true);
  return error;
}

int HighScoreRank(uint16_t score) {
  int rank = 0;
  for (int i = kHighScoreCount; i >= 1; --i)
    if (HighScoreTable[i].Score < score) rank = i;
  return rank;
}

void EnterHighScore(uint8_t player, uint16_t score) {
  const int rank = HighScoreRank(score);
  if (rank == 0) return;
  // The table is complete at every moment a save could come (the program
  // can be told to end while the name is typed): the entries move down and
  // the new entry takes the score in one step, and each key stores the name
  // typed so far.
  for (int i = kHighScoreCount; i > rank; --i) HighScoreTable[i] = HighScoreTable[i - 1];
  SetEntry(HighScoreTable[rank], kNoName, score);

  constexpr uint32_t kScreenBytes = 64000;
  uint8_t* saved_screen = pc::GetMem(kScreenBytes);
  pc::MemRead(saved_screen, pc::Far{video::kScreenSegment, 0}, kScreenBytes);
  video::Palette saved_palette;
  video::GetPalette(saved_palette);

  for (int i = 1; i < 256; ++i) {
    video::SetDacColour(uint8_t(i), uint8_t(saved_palette[i * 3] >> 2), uint8_t(saved_palette[i * 3 + 1] >> 2),
                        uint8_t(saved_palette[i * 3 + 2] >> 2));
  }
  video::SetDacColour(4, 27, 27, 45);
  video::SetDacColour(2, 45, 45, 63);
  DrawText(160, 70, "CONGRATULATIONS PLAYER " + std::to_string(player) + "!", AlignCentre);
  DrawText(160, 83, "YOU HAVE GOT HIGHSCORE PL. " + std::to_string(rank), AlignCentre);
  DrawText(160, 96, "PLEASE ENTER YOUR NAME:", AlignCentre);

  std::string name;
  constexpr uint16_t kNameRow = 110;
  constexpr uint16_t kNameRows = 11;
  uint8_t key;
  do {
    key = input::WaitKeyPress();
    if (const char c = NameCharacter(key)) name.push_back(c);
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    if (key == pc::key::kBackspace && !name.empty()) name.pop_back();
    SetEntry(HighScoreTable[rank], name.empty() ? kNoName : name, score);
    video::WaitRetrace();
    const uint32_t row_offset = kNameRow * video::kScreenWidth;
    pc::MemWrite(pc::Far{video::kScreenSegment, uint16_t(row_offset)}, saved_screen + row_offset,
                 kNameRows * video::kScreenWidth);
    DrawText(160, kNameRow, name, AlignCentre);
  } while (key != pc::key::kEnter);

  pc::MemWrite(pc::Far{video::kScreenSegment, 0}, saved_screen, kScreenBytes);
  video::SetPalette(saved_palette);
  pc::FreeMem(saved_screen, kScreenBytes);
}

}  // namespace screens
