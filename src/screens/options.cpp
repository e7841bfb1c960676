#include "screens/options.h"

#include "assets/datafile.h"
#include "assets/options.h"
#include "input/keyboard.h"
#include "pc/pc.h"
#include "screens/text.h"
#include "video/palette.h"
#include "video/vga13.h"

namespace screens {

const std::string_view OptionLabels[kOptionRows + 1] = {
    "",
    "2 PLAYER PENALTY",
    "PREVIEW",
    "RANDOM REBOOT",
    "REPEATING KEYS",
    "SINGLE PLAYER KEYS",
    "PLAYER ONE KEYS",
    "PLAYER TWO KEYS",
};
const std::string_view SwitchValueNames[2] = {"OFF", "ON"};
const std::string_view ActionLabels[5] = {"", "MOVE LEFT", "MOVE RIGHT", "ROTATE", "DROP"};
const uint8_t NeverGameKeys[7] = {0,           pc::key::kEsc,         pc::key::kCapsLock, pc::key::kNumLock,
                                   pc::key::kScrollLock, pc::key::kPrintScreen, pc::key::kPause};

uint8_t SelectedRow = 1;
uint8_t MarkedRow = 1;
assets::ImageRecord OptionsPicture;

namespace {

constexpr uint8_t kFadeSteps = 15;
constexpr uint16_t kTextAreaBottom = 120;

// Keys of the screen: the cursor block's arrows, and the flip and define keys.

uint16_t RowY(int row) { return uint16_t(12 * row); }

void ClearTextArea() { video::FillRect(0, 0, video::kScreenWidth, kTextAreaBottom, 0); }

void RedrawRows() {
  ClearTextArea();
  DrawOptionLabels();
  DrawOptionValues();
}

void FadeToBlack() {
  video::FadeDownStart(video::BlackPalette, kFadeSteps, 0, 255);
  while (!video::FadeDownStep()) pc::Idle();
}

bool Contains(const uint8_t* keys, int count, uint8_t key) {
  for (int i = 0; i < count; ++i)
    if (keys[i] == key) return true;
  return false;
}

void MoveMarker() {
  if (SelectedRow != MarkedRow) video::PutPixel(kOptionMarkerX, uint16_t(RowY(MarkedRow) + 5), 0);
  video::PutPixel(kOptionMarkerX, uint16_t(RowY(SelectedRow) + 5), kMarkerColour);
  MarkedRow = SelectedRow;
}

void FlipSwitch(int row) {
  uint8_t& value = SwitchOfRow(row);
  value = value == 0 ? 1 : 0;
  video::FillRect(200, uint16_t(RowY(row) - 1), 265, uint16_t(RowY(row) + 11), 0);
  video::WaitRetrace();
  DrawOptionValues();
}

}  // namespace

uint8_t& SwitchOfRow(int row) {
  switch (row) {
    case 1: return assets::TwoPlayerPenalty;
    case 2: return assets::ShowPreview;
    case 3: return assets::RandomRebootEnabled;
    default: return assets::RepeatingKeys;
  }
}

bool ChoosableGameKey(uint8_t key) {
  // Codes above 102 come from make codes no key of the table owns (the
  // game could never see them held).
  return key < input::kKeyCount && !Contains(NeverGameKeys, int(sizeof NeverGameKeys), key);
}

void DrawOptionLabels() {
  for (int row = 1; row <= kOptionRows; ++row) DrawText(kOptionLabelX, RowY(row), OptionLabels[row], AlignLeft);
}

void DrawOptionValues() {
  // A switch byte is on when it is not 0, whatever an options block stored.
  for (int row = 1; row <= kSwitchRows; ++row) {
    DrawText(kOptionValueX, RowY(row), SwitchValueNames[SwitchOfRow(row) != 0 ? 1 : 0], AlignRight);
  }
}

void DefineKeySet(uint8_t w) {
  const int target = w == 1 ? 3 : w == 2 ? 1 : 2;
  // A player's set never takes a key of the other player's set.
  uint8_t reserved[4] = {pc::key::kEsc, pc::key::kEsc, pc::key::kEsc, pc::key::kEsc};
  if (target != 3) {
    const int other = target == 1 ? 2 : 1;
    reserved[0] = assets::MoveLeftKeys[other];
    reserved[1] = assets::MoveRightKeys[other];
    reserved[2] = assets::RotateKeys[other];
    reserved[3] = assets::DropKeys[other];
  }

  ClearTextArea();
  uint8_t chosen[4] = {};
  for (int a = 1; a <= 4; ++a) {
    const uint16_t y = uint16_t(12 * a + 12);
    DrawText(kOptionLabelX, y, ActionLabels[a], AlignLeft);
    uint8_t key;
    for (;;) {
      key = input::WaitKeyPress();
      if (key == pc::key::kEsc) {
        RedrawRows();
        while (input::KeyTable.Pressed[pc::key::kEsc]) pc::Idle();
        return;  // the set keeps its old keys
      }
      if (ChoosableGameKey(key) && !Contains(chosen, a - 1, key) && !Contains(reserved, 4, key)) break;
    }
    DrawText(kOptionValueX, y, input::KeyName(key), AlignLeft);
    chosen[a - 1] = key;
  }

  assets::MoveLeftKeys[target] = chosen[0];
  assets::MoveRightKeys[target] = chosen[1];
  assets::RotateKeys[target] = chosen[2];
  assets::DropKeys[target] = chosen[3];

  DrawText(kOptionLabelX, 84, "PRESS A KEY...", AlignLeft);
  input::WaitKeyPress();
  RedrawRows();
}

void OptionsScreen() {
  FadeToBlack();
  video::ClearScreen(0);

  assets::LoadImageChunk(assets::kDataFileName, assets::kOptionsPicture.offset, assets::kOptionsPicture.size, OptionsPicture);
  uint8_t* palette = assets::ImagePalette;
  palette[4 * 3 + 0] = palette[4 * 3 + 1] = palette[4 * 3 + 2] = 27;
  palette[2 * 3 + 0] = palette[2 * 3 + 1] = palette[2 * 3 + 2] = 45;
  video::FadeUpStart(palette, kFadeSteps, 0, 255);
  video::BlackOut();
  assets::DrawImage(kOptionsPictureX, kOptionsPictureY, OptionsPicture);
  while (!video::FadeUpStep()) pc::Idle();

  DrawOptionLabels();
  DrawOptionValues();
  SelectedRow = 1;
  MarkedRow = 1;
  video::SetDacColour(kMarkerColour, 63, 0, 0);

  for (;;) {
    MoveMarker();
    const uint8_t key = input::WaitKeyPress();
    if ((key == pc::key::kUp || key == pc::key::kLeft) && SelectedRow > 1) --SelectedRow;
    if ((key == pc::key::kDown || key == pc::key::kRight) && SelectedRow < kOptionRows) ++SelectedRow;
    const bool flip = key == pc::key::kSpace || key == pc::key::kPadPlus || key == pc::key::kEnter ||
                      key == pc::key::kPadEnter || key == pc::key::kPadMinus;
    if (flip && SelectedRow <= kSwitchRows) FlipSwitch(SelectedRow);
    const bool define = key == pc::key::kSpace || key == pc::key::kEnter || key == pc::key::kPadEnter;
    if (define && SelectedRow > kSwitchRows) DefineKeySet(uint8_t(SelectedRow - kSwitchRows));
    if (input::KeyTable.Pressed[pc::key::kEsc]) break;
  }

  assets::FreeImage(OptionsPicture);
  FadeToBlack();
  assets::WriteOptions();
}

}  // namespace screens
