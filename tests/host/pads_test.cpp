// Game pads: which emulated keys a pad presses in one- and two-player
// games, twins and third pads, and pads plugged out and in again, first by
// the rules alone and then through SDL's game-controller API with SDL's
// virtual pads.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/pad_router.h"
#include "host/sdl/pads.h"
#include "pc/keycodes.h"

namespace {

using host::KeyEvent;
using host::PadControl;
using host::PadRouter;
namespace key = pc::key;

std::vector<std::pair<int, bool>> Keys(const std::vector<KeyEvent>& v) {
  std::vector<std::pair<int, bool>> r;
  for (const KeyEvent& k : v) r.emplace_back(k.key, k.down);
  return r;
}

host::PadInfo Pad(int id, bool is_virtual = false, const char* name = "Gamepad") {
  host::PadInfo p;
  p.id = id;
  p.name = name;
  p.vendor = 0x045e;
  p.product = 0x028e;
  p.is_virtual = is_virtual;
  return p;
}

TEST(PadRules, EachPadPressesTheKeysOfTheKeySetItsGameReads) {
  PadRouter r;
  ASSERT_EQ(r.Add(Pad(10)), 1);
  ASSERT_EQ(r.Add(Pad(11)), 2);  // an identical second pad is a second player
  const struct {
    int players, pad;
    PadControl c;
    int key;
  } cases[] = {
      {1, 10, PadControl::kLeft, key::kLeft},   {1, 10, PadControl::kRight, key::kRight},
      {1, 10, PadControl::kRotate, key::kUp},   {1, 10, PadControl::kDrop, key::kDown},
      {1, 10, PadControl::kUp, key::kUp},       {1, 10, PadControl::kDown, key::kDown},
      {2, 10, PadControl::kLeft, key::kD},      {2, 10, PadControl::kRight, key::kG},
      {2, 10, PadControl::kRotate, key::kR},    {2, 10, PadControl::kDrop, key::kF},
      {2, 11, PadControl::kLeft, key::kLeft},   {2, 11, PadControl::kRotate, key::kUp},
      {2, 11, PadControl::kBack, key::kEsc},    {1, 10, PadControl::kStart, key::kF1},
      {1, 11, PadControl::kStart, key::kF2},
  };
  for (const auto& c : cases) {
    r.GameStarted(c.players, host::KeySets{});
    EXPECT_EQ(Keys(r.Control(c.pad, c.c, true)), (std::vector<std::pair<int, bool>>{{c.key, true}}))
        << c.players << " players, pad " << c.pad << " control " << int(c.c);
    EXPECT_EQ(Keys(r.Control(c.pad, c.c, false)), (std::vector<std::pair<int, bool>>{{c.key, false}}));
  }
  // On the game screen Start says yes to a question (and is any key after
  // the game-over picture).
  r.SetOnGameScreen(true);
  EXPECT_EQ(Keys(r.Control(10, PadControl::kStart, true)), (std::vector<std::pair<int, bool>>{{key::kY, true}}));
}

TEST(PadRules, TheKeySetsComeFromTheOptionsBlockWhenTheDataFileHasOne) {
  std::vector<uint8_t> dat(100, 0);
  const std::vector<uint8_t> block = {0x15, 0xCD, 0x5B, 0x07, 16, 17, 18, 30, 31, 32, 44, 45, 46, 2, 3, 4, 0, 1, 1, 1};
  EXPECT_EQ(host::KeySets::FromDataFile(dat).left[2], key::kLeft);  // no block: the defaults
  dat.insert(dat.end(), block.begin(), block.end());
  const host::KeySets s = host::KeySets::FromDataFile(dat);
  PadRouter r;
  r.Add(Pad(1));
  r.Add(Pad(2));
  r.GameStarted(1, s);
  EXPECT_EQ(Keys(r.Control(1, PadControl::kLeft, true))[0].first, 46);  // set 3
  r.GameStarted(2, s);
  EXPECT_EQ(Keys(r.Control(2, PadControl::kRotate, true))[0].first, 17);  // set 2
}

TEST(PadRules, AVirtualTwinAndAThirdPadDriveNothing) {
  PadRouter r;
  EXPECT_EQ(r.Add(Pad(1)), 1);
  EXPECT_EQ(r.Add(Pad(2, true)), 0);  // a launcher's copy of pad 1
  EXPECT_TRUE(r.Control(2, PadControl::kLeft, true).empty());
  EXPECT_EQ(r.Add(Pad(3, true, "Other pad")), 2);  // a virtual pad of its own is a player
  EXPECT_EQ(r.Add(Pad(4)), 0);                     // a third pad
  // The twin made first: the hardware pad takes over its player.
  PadRouter s;
  EXPECT_EQ(s.Add(Pad(7, true)), 1);
  EXPECT_EQ(s.Add(Pad(8)), 1);
  EXPECT_EQ(s.PlayerOf(7), 0);
}

TEST(PadRules, APadPulledOutReleasesItsKeysAndAPlayerSlotIsFreedForTheNext) {
  PadRouter r;
  r.Add(Pad(1));
  r.Add(Pad(2));
  r.GameStarted(2, host::KeySets{});
  r.Control(1, PadControl::kLeft, true);
  r.Control(1, PadControl::kDrop, true);
  r.Control(1, PadControl::kDown, true);  // the same key as the drop button: pressed once
  auto up = Keys(r.Remove(1));
  std::sort(up.begin(), up.end());
  EXPECT_EQ(up, (std::vector<std::pair<int, bool>>{{key::kD, false}, {key::kF, false}}));
  EXPECT_EQ(r.Add(Pad(5)), 1);  // plugged in again: the left well again
  EXPECT_EQ(r.PlayerOf(2), 2);
}

// ---- through SDL, with its virtual pads ----------------------------------

class SdlPadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_EVENTS) != 0) GTEST_SKIP() << SDL_GetError();
    ASSERT_TRUE(pads_.Open(host::PadSettings{}, ""));
    pads_.is_virtual = [this](SDL_Joystick* j) { return SDL_JoystickGetVendor(j) == twin_vendor_; };
  }
  void TearDown() override {
    pads_.Close();
    SDL_Quit();
  }
  // A software game controller plugged in; the host sees it at the next
  // Pump(). Its device index, or -1.
  static int Plug(uint16_t vendor) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.vendor_id = vendor;
    d.product_id = 0x5678;
    d.name = "Test pad";
    return SDL_JoystickAttachVirtualEx(&d);
  }
  int Attach(uint16_t vendor = 0x1234) {
    const int index = Plug(vendor);
    EXPECT_GE(index, 0) << SDL_GetError();
    Pump();
    return index;
  }
  SDL_Joystick* Joy(int index) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (i == index) return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
    }
    return nullptr;
  }
  std::vector<std::pair<int, bool>> Pump() {
    std::vector<KeyEvent> out;
    SDL_JoystickUpdate();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) pads_.Event(e, out);
    return Keys(out);
  }
  std::vector<std::pair<int, bool>> Button(int index, SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(Joy(index), b, down ? 1 : 0);
    return Pump();
  }
  host::SdlPads pads_;
  uint16_t twin_vendor_ = 0xffff;
};

TEST_F(SdlPadTest, OnePadInAOnePlayerGameMovesTurnsAndDrops) {
  const int pad = Attach();
  pads_.router().GameStarted(1, host::KeySets{});
  EXPECT_EQ(Button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true), (std::vector<std::pair<int, bool>>{{key::kLeft, true}}));
  EXPECT_EQ(Button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false), (std::vector<std::pair<int, bool>>{{key::kLeft, false}}));
  EXPECT_EQ(Button(pad, SDL_CONTROLLER_BUTTON_A, true), (std::vector<std::pair<int, bool>>{{key::kUp, true}}));
  Button(pad, SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_EQ(Button(pad, SDL_CONTROLLER_BUTTON_B, true), (std::vector<std::pair<int, bool>>{{key::kDown, true}}));
  Button(pad, SDL_CONTROLLER_BUTTON_B, false);
  // The stick: right past the dead zone, back to the middle.
  SDL_JoystickSetVirtualAxis(Joy(pad), SDL_CONTROLLER_AXIS_LEFTX, 30000);
  EXPECT_EQ(Pump(), (std::vector<std::pair<int, bool>>{{key::kRight, true}}));
  SDL_JoystickSetVirtualAxis(Joy(pad), SDL_CONTROLLER_AXIS_LEFTX, 2000);
  EXPECT_EQ(Pump(), (std::vector<std::pair<int, bool>>{{key::kRight, false}}));
  EXPECT_EQ(Button(pad, SDL_CONTROLLER_BUTTON_BACK, true), (std::vector<std::pair<int, bool>>{{key::kEsc, true}}));
}

TEST_F(SdlPadTest, TwoPadsDriveTheTwoWellsAndAPadPlugsOutAndInMidGame) {
  const int a = Attach();
  const int b = Attach();
  pads_.router().GameStarted(2, host::KeySets{});
  EXPECT_EQ(Button(a, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true), (std::vector<std::pair<int, bool>>{{key::kG, true}}));
  EXPECT_EQ(Button(b, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true), (std::vector<std::pair<int, bool>>{{key::kRight, true}}));
  // Pad 1 is pulled out with its button held: its key is released.
  ASSERT_EQ(SDL_JoystickDetachVirtual(a), 0) << SDL_GetError();
  EXPECT_EQ(Pump(), (std::vector<std::pair<int, bool>>{{key::kG, false}}));
  // Plugged in again, it plays the left well again; pad 2 was not disturbed.
  const int again = Attach();
  EXPECT_EQ(Button(again, SDL_CONTROLLER_BUTTON_X, true), (std::vector<std::pair<int, bool>>{{key::kF, true}}));
}

TEST_F(SdlPadTest, AVirtualTwinOfAPadDrivesNoSecondPlayer) {
  twin_vendor_ = 0x2222;  // this test's software pads
  const int real = Attach(0x2223);
  const int twin_index = Plug(0x2223);  // seen only once the predicate below is set
  ASSERT_GE(twin_index, 0);
  // The twin is told by the predicate: make it see the second one as made
  // by software.
  pads_.is_virtual = [&](SDL_Joystick* j) { return SDL_JoystickInstanceID(j) == SDL_JoystickGetDeviceInstanceID(twin_index); };
  Pump();
  pads_.router().GameStarted(2, host::KeySets{});
  EXPECT_EQ(Button(real, SDL_CONTROLLER_BUTTON_A, true), (std::vector<std::pair<int, bool>>{{key::kR, true}}));
  EXPECT_TRUE(Button(twin_index, SDL_CONTROLLER_BUTTON_A, true).empty());
}

}  // namespace
