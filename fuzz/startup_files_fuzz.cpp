// libFuzzer target: the files start-up reads besides the packed chunks, on
// the emulated PC. The first input byte chooses the reader, the rest is the
// file:
//   0: the font block (a data file with the block at its offset), then every
//      glyph drawn at the bottom-right corner of the screen and a text drawn;
//   1: pilemax.hsc, then the table is saved again;
//   2: the options block at the end of a data file, then the key sets used.
// Each run either succeeds with its memory freed again, or ends with a
// run-time error of the file kind (2, 3, 5, 100, 101); anything else aborts.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/datafile.h"
#include "assets/options.h"
#include "input/keyboard.h"
#include "fuzz_support.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screens/font.h"
#include "screens/highscores.h"
#include "screens/text.h"
#include "video/vga13.h"

namespace {

// Kind 0 draws with the font, 1 loads and saves the high scores, 2 reads
// the options and names every key they choose.
void Program(int kind) {
  pc::FileMode() = 2;
  if (kind == 0) {
    video::InitVideo();  // the mode information block lives in this machine's memory
    video::SetVideoMode(0x13);
    screens::FontRecord font;
    if (screens::LoadFont("PILEMAX.DAT", assets::kFontBlock.offset, font)) {
      for (int g = 0; g < 256; ++g) screens::DrawGlyph(315, 195, uint8_t(g), font);
      screens::DrawText(319, 190, "HI 0123 ?!", 2, font);
      screens::FreeFont(font);
    }
  } else if (kind == 1) {
    screens::LoadHighScores();
    for (int i = 1; i <= screens::kHighScoreCount; ++i) {
      if (screens::HighScoreTable[i].NameLength > screens::kMaxNameLength) std::abort();
    }
    screens::SaveHighScores();
  } else {
    assets::ReadOptions();
    for (int set = 1; set <= 3; ++set) {
      for (uint8_t k : {assets::RotateKeys[set], assets::DropKeys[set], assets::MoveLeftKeys[set],
                        assets::MoveRightKeys[set]}) {
        (void)input::KeyHeld(k);
        (void)input::KeyName(k);
      }
    }
  }
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream f(testsupport::FuzzDir() + "/" + name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 3;
  const std::vector<uint8_t> body(data + 1, data + size);
  std::filesystem::remove(testsupport::FuzzDir() + "/PILEMAX.DAT");
  std::filesystem::remove(testsupport::FuzzDir() + "/PILEMAX.HSC");
  std::filesystem::remove(testsupport::FuzzDir() + "/PILEMAX.TMP");
  if (kind == 0) {
    std::vector<uint8_t> file(assets::kFontBlock.offset, 0);
    file.insert(file.end(), body.begin(), body.end());
    WriteFile("PILEMAX.DAT", file);
  } else if (kind == 1) {
    WriteFile("PILEMAX.HSC", body);
  } else {
    std::vector<uint8_t> file(94976, 0);
    file.insert(file.end(), body.begin(), body.end());
    WriteFile("PILEMAX.DAT", file);
  }
  const testsupport::RunEnd end = testsupport::RunInScratchDir([&] { Program(kind); });
  // A damaged file may end the run through a file error or, when the sizes it
  // names take more than the heap holds, through a heap overflow (203).
  if (end.run_error && end.code != 2 && end.code != 3 && end.code != 5 && end.code != 100 && end.code != 101 &&
      end.code != 203) {
    std::abort();
  }
  if (!end.run_error && end.heap_in_use != 0) std::abort();
  return 0;
}
