// The FM music player on a recording OPL2: rows and effect ticks, pattern
// breaks, order-list jumps, the part switch and the resume of the menu song,
// slides, portamento, volume slides, fades, the note flags, the register
// sequences, and song data that point outside their blocks.
#include <gtest/gtest.h>

#include <random>

#include "mkdat/music/song_format.h"
#include "sound/config.h"
#include "sound/meters.h"
#include "sound/music.h"
#include "sound_support.h"

namespace {

namespace mm = mkdat::music;
using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

mm::Event Ev(uint8_t note, uint8_t octave = 4, uint8_t ins = 1, uint8_t fx = 0, uint8_t param = 0) {
  return mm::Event{note, octave, ins, fx, param};
}
mm::Event Fx(uint8_t fx, uint8_t param) { return mm::Event{0, 0, 0, fx, param}; }

// Instrument 1: a plain tone; its carrier level byte sets the volume.
std::vector<mm::Instrument> Instruments(uint8_t carrier_level = 0x00) {
  mm::Instrument i;
  i.name = "tone";
  i.number = 1;
  i.bytes = {0x21, 0x01, carrier_level, 0x10, 0xF2, 0xF3, 0x24, 0x35, 0x0A, 0x00, 0x01};
  return {i};
}

// A pattern with a marker note on channel 0 at row 0 (note n, octave 1), so
// that the pattern being played can be told from the writes.
mm::Pattern Marked(uint8_t n) {
  mm::Pattern p{};
  p[0][0] = Ev(n, 1);
  return p;
}

struct Blocks {
  std::vector<uint8_t> b1, b2;
};

Blocks Encode(const mm::Song& s, uint8_t carrier_level = 0) {
  const auto b = mm::EncodeSong(s, Instruments(carrier_level));
  return {b[0], b[1]};
}

mm::Song OnePattern(uint8_t speed, const mm::Pattern& p) {
  mm::Song s;
  s.speed = speed;
  s.parts[0].order = {0};
  s.parts[0].patterns[0] = p;
  s.parts[1].order = {0};
  s.parts[1].patterns[0] = p;
  return s;
}

// Runs `body` with FM switched on, a recording chip attached, and the song's
// blocks copied to the heap and started in `mode`.
void WithSong(testsupport::SoundRun& run, testsupport::FakeOpl& opl, const Blocks& b, uint8_t mode,
              const std::function<void()>& body) {
  run.Go([&] {
    opl.Attach();
    sound::FmEnabled = 1;
    sound::OplPort = 0x388;
    const pc::Far f1 = testsupport::HeapCopy(b.b1), f2 = testsupport::HeapCopy(b.b2);
    sound::SongStart(f1, uint16_t(b.b1.size()), f2, uint16_t(b.b2.size()), mode);
    opl.Mark();
    body();
  });
}

void Ticks(int n) {
  for (int i = 0; i < n; ++i) sound::MusicTick();
}

bool KeyedOn(const Writes& w, int channel) {
  for (auto [r, v] : w)
    if (r == 0xB0 + channel && (v & 0x20)) return true;
  return false;
}

uint16_t Pitch(uint8_t note, uint8_t octave) { return uint16_t(sound::FNumberTable[note] + octave * 344 - 342); }

TEST(MusicPlayerTest, RowThenEffectTicksAtSpeedSixAndNoneAtSpeedOne) {
  mm::Pattern p{};
  p[0][0] = Ev(1, 4, 1, 1, 10);  // slide up by 10 a tick
  p[1][0] = Ev(5, 4);
  for (uint8_t speed : {6, 1}) {
    SCOPED_TRACE(int(speed));
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    std::vector<uint16_t> pitch;
    std::vector<uint8_t> rows;
    WithSong(run, opl, Encode(OnePattern(speed, p)), 4, [&] {
      for (int t = 0; t < 8; ++t) {
        sound::MusicTick();
        pitch.push_back(sound::GetPitch(0));
        rows.push_back(sound::RowCounter);
      }
    });
    const uint16_t p0 = Pitch(1, 4), p1 = Pitch(5, 4);
    if (speed == 6) {
      EXPECT_EQ(pitch, (std::vector<uint16_t>{p0, uint16_t(p0 + 10), uint16_t(p0 + 20), uint16_t(p0 + 30),
                                              uint16_t(p0 + 40), uint16_t(p0 + 50), p1, p1}));
      EXPECT_EQ(rows, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 2, 2}));
    } else {
      EXPECT_EQ(pitch[0], p0);
      EXPECT_EQ(pitch[1], p1);  // the next row came at once: no slide
      EXPECT_EQ(rows, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
  }
}

TEST(MusicPlayerTest, PatternBreak) {
  struct Case {
    uint8_t param;
    int rows_of_next;  // rows pattern 1 plays before the order moves on
  };
  for (const Case& c : {Case{60, 4}, Case{70, 64}, Case{0, 64}}) {
    SCOPED_TRACE(int(c.param));
    mm::Song s;
    s.speed = 1;
    mm::Pattern p0{};
    p0[0][4] = Fx(13, c.param);
    p0[0][5] = Ev(3, 4);  // after the break in the same row: never played
    s.parts[0].order = {0, 1, 2};
    s.parts[0].patterns = {{0, p0}, {1, Marked(1)}, {2, Marked(2)}};
    s.parts[1].order = {0};
    s.parts[1].patterns[0] = Marked(3);
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    uint8_t row_after_break = 0, wait_after_break = 0;
    std::vector<uint16_t> order_pos;
    Writes first_row;
    WithSong(run, opl, Encode(s), 4, [&] {
      sound::MusicTick();
      first_row = opl.SinceMark();
      row_after_break = sound::RowCounter;
      wait_after_break = sound::TickWait;
      sound::MusicTick();  // the extra tick of a break
      for (int t = 0; t < 70; ++t) {
        sound::MusicTick();
        order_pos.push_back(sound::OrderPos);
      }
    });
    EXPECT_FALSE(KeyedOn(first_row, 5));
    EXPECT_EQ(row_after_break, c.param < 64 ? c.param : 0);
    EXPECT_EQ(wait_after_break, 1);  // SongSpeed: one tick more than a row
    int rows = 0;
    while (rows < int(order_pos.size()) && order_pos[size_t(rows)] == 1) ++rows;
    EXPECT_EQ(rows + 1, c.rows_of_next);
    EXPECT_EQ(order_pos[size_t(rows)], 2);
  }
}

TEST(MusicPlayerTest, OrderJumpLoopsForEver) {
  // 3, 5, 81h: pattern 3 once, then pattern 5 for ever; part 2 never comes.
  mm::Song s;
  s.speed = 1;
  s.parts[0].order = {3, 5, 0x81};
  s.parts[0].patterns = {{3, Marked(3)}, {5, Marked(5)}};
  s.parts[1].order = {0};
  s.parts[1].patterns[0] = Marked(9);
  testsupport::SoundRun run;
  testsupport::FakeOpl opl;
  std::vector<uint8_t> markers;
  std::vector<uint8_t> parts;
  WithSong(run, opl, Encode(s), 4, [&] {
    for (int pattern = 0; pattern < 6; ++pattern) {
      sound::MusicTick();
      markers.push_back(sound::FnumShadow[0]);
      parts.push_back(sound::CurrentPart);
      Ticks(63);
    }
  });
  const uint8_t m3 = uint8_t(sound::FNumberTable[3]), m5 = uint8_t(sound::FNumberTable[5]);
  EXPECT_EQ(markers, (std::vector<uint8_t>{m3, m5, m5, m5, m5, m5}));
  EXPECT_EQ(parts, (std::vector<uint8_t>(6, 1)));
}

TEST(MusicPlayerTest, PartOneResumesAtTheSongsMode) {
  for (uint8_t mode : {4, 5}) {
    SCOPED_TRACE(int(mode));
    mm::Song s;
    s.speed = 1;
    for (uint8_t k = 0; k < 7; ++k) {
      s.parts[0].order.push_back(k);
      s.parts[0].patterns[k] = Marked(uint8_t(k + 1));
    }
    s.parts[1].order = {0};
    s.parts[1].patterns[0] = Marked(12);
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    uint8_t part = 0, marker = 0;
    uint16_t pos = 0;
    WithSong(run, opl, Encode(s), mode, [&] {
      Ticks(8 * 64);  // part 1, then part 2
      sound::MusicTick();
      part = sound::CurrentPart;
      pos = sound::OrderPos;
      marker = sound::FnumShadow[0];
    });
    EXPECT_EQ(part, 1);
    EXPECT_EQ(pos, mode);
    EXPECT_EQ(marker, uint8_t(sound::FNumberTable[mode + 1]));
  }
}

TEST(MusicPlayerTest, MenuSongResumesWhereTheGameSongInterruptedIt) {
  mm::Song menu;
  menu.speed = 1;
  menu.parts[0].order = {0};
  menu.parts[0].patterns[0] = Marked(1);
  menu.parts[1].order = {0, 0, 0, 0, 0, 0, 0, 1, 0};
  menu.parts[1].patterns = {{0, Marked(2)}, {1, Marked(7)}};
  mm::Song game = OnePattern(3, Marked(11));
  const Blocks mb = Encode(menu), gb = Encode(game);
  testsupport::SoundRun run;
  testsupport::FakeOpl opl;
  uint8_t saved_part = 0, saved_pos = 0, part = 0, row = 99, marker = 0, part2 = 0, marker2 = 0;
  uint16_t pos = 0;
  run.Go([&] {
    opl.Attach();
    sound::FmEnabled = 1;
    sound::OplPort = 0x388;
    const pc::Far m1 = testsupport::HeapCopy(mb.b1), m2 = testsupport::HeapCopy(mb.b2);
    const pc::Far g1 = testsupport::HeapCopy(gb.b1), g2 = testsupport::HeapCopy(gb.b2);
    auto menu_start = [&] { sound::SongStart(m1, uint16_t(mb.b1.size()), m2, uint16_t(mb.b2.size()), 4); };
    auto game_start = [&] { sound::SongStart(g1, uint16_t(gb.b1.size()), g2, uint16_t(gb.b2.size()), 5); };
    menu_start();
    Ticks(64 + 7 * 64 + 10);  // part 1, part 2 up to entry 7, ten rows into it
    game_start();
    saved_part = sound::SavedPart;
    saved_pos = sound::SavedOrderPos;
    Ticks(200);
    menu_start();
    part = sound::CurrentPart;
    pos = sound::OrderPos;
    row = sound::RowCounter;
    sound::MusicTick();
    marker = sound::FnumShadow[0];
    // The position stays saved: starting the menu song again comes back to it.
    Ticks(100);
    menu_start();
    sound::MusicTick();
    part2 = sound::CurrentPart;
    marker2 = sound::FnumShadow[0];
  });
  EXPECT_EQ(saved_part, 2);
  EXPECT_EQ(saved_pos, 7);
  EXPECT_EQ(part, 2);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(marker, uint8_t(sound::FNumberTable[7]));  // from the pattern's first row
  EXPECT_EQ(part2, 2);
  EXPECT_EQ(marker2, uint8_t(sound::FNumberTable[7]));
}

TEST(MusicPlayerTest, NothingIsSavedAtTheFirstEntryOrAfterReset) {
  const Blocks menu = Encode(OnePattern(1, Marked(1)));
  const Blocks game = Encode(OnePattern(1, Marked(2)));
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset);
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    uint8_t saved = 9;
    WithSong(run, opl, menu, 4, [&] {
      if (reset) {
        Ticks(64 * 3);  // well into the song: the game start will save
        const pc::Far g1 = testsupport::HeapCopy(game.b1), g2 = testsupport::HeapCopy(game.b2);
        sound::SongStart(g1, uint16_t(game.b1.size()), g2, uint16_t(game.b2.size()), 5);
        sound::OplReset();  // shutdown and start-up forget it
      } else {
        Ticks(10);  // still at order entry 0
        const pc::Far g1 = testsupport::HeapCopy(game.b1), g2 = testsupport::HeapCopy(game.b2);
        sound::SongStart(g1, uint16_t(game.b1.size()), g2, uint16_t(game.b2.size()), 5);
      }
      saved = sound::SavedPart;
    });
    EXPECT_EQ(saved, 0);
  }
}

TEST(MusicPlayerTest, QuietNoteIsSetUpButNotKeyedOn) {
  mm::Pattern p{};
  p[0][2] = Ev(9, 4);
  testsupport::SoundRun run;
  testsupport::FakeOpl opl;
  Writes w;
  uint8_t flag = 0, keyon = 0, fnum = 0;
  WithSong(run, opl, Encode(OnePattern(6, p)), 4, [&] {
    sound::MasterVolume = 40;
    sound::MusicTick();
    w = opl.SinceMark();
    flag = sound::NoteTriggered[2];
    keyon = sound::KeyOnShadow[2];
    fnum = sound::FnumShadow[2];
  });
  EXPECT_EQ(flag, 1);
  EXPECT_FALSE(KeyedOn(w, 2));
  for (auto [r, v] : w) EXPECT_NE(r, 0xA2);  // no frequency write either
  EXPECT_EQ(keyon, uint8_t(0x20 | 4 << 2 | (sound::FNumberTable[9] >> 8)));
  EXPECT_EQ(fnum, uint8_t(sound::FNumberTable[9]));
  // The instrument was written: channel 2's operators 22h and 25h.
  bool instrument = false;
  for (auto [r, v] : w) instrument |= r == 0x22 || r == 0x25;
  EXPECT_TRUE(instrument);
}

TEST(MusicPlayerTest, VolumeSlides) {
  struct Case {
    uint8_t start;  // channel volume from the instrument's carrier level
    uint8_t x;
    uint8_t after;  // after one effect tick
  };
  const Case cases[] = {
      {3, 5, 0},        // down past silence ends at 0, not at full volume
      {30, 5, 25},
      {30, 0x34, 32},   // 52: up by 2
      {30, 100, 63},    // up by 50, held at full volume
      {30, 255, 0},     // 306 - 255 = 51 down
      {60, 180, 0},     // 126 down
      {30, 50, 30},     // 50 does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.start) << " x=" << int(c.x));
    mm::Pattern p{};
    p[0][0] = Ev(1, 4, 1, 10, c.x);
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    uint8_t level = 0;
    WithSong(run, opl, Encode(OnePattern(3, p), uint8_t(0x40 | (c.start ^ 0x3F))), 4, [&] {
      Ticks(2);
      level = sound::CarrierLevelShadow[0];
    });
    EXPECT_EQ(level & 0x3F, c.after ^ 0x3F);
    EXPECT_EQ(level & 0xC0, 0x40);  // the key-scale level bits are kept
    EXPECT_EQ(opl.regs[0x43], level);  // channel 0's carrier, group 40h
  }
}

TEST(MusicPlayerTest, PortamentoArrivesAndStops) {
  testsupport::SoundRun run;
  testsupport::FakeOpl opl;
  std::vector<uint16_t> pitch;
  std::vector<uint8_t> active;
  WithSong(run, opl, Encode(OnePattern(6, mm::Pattern{})), 4, [&] {
    sound::SetPitch(0, 100);
    sound::PortaTarget[0] = 103;
    sound::PortaSpeed[0] = 1;
    sound::PortaActive[0] = 1;
    for (int t = 0; t < 4; ++t) {
      sound::TickEffects();
      pitch.push_back(sound::GetPitch(0));
      active.push_back(sound::PortaActive[0]);
    }
  });
  EXPECT_EQ(pitch, (std::vector<uint16_t>{101, 102, 103, 103}));
  EXPECT_EQ(active, (std::vector<uint8_t>{1, 1, 0, 0}));
}

TEST(MusicPlayerTest, TonePortamentoFromTheSong) {
  mm::Pattern p{};
  p[0][0] = Ev(1, 4);
  p[1][0] = Ev(2, 4, 1, 3, 8);  // glide to D at 8 a tick; nothing is played
  p[2][0] = Ev(1, 5, 1, 3, 0);  // glide on to C#5 at the same speed
  testsupport::SoundRun run;
  testsupport::FakeOpl opl;
  std::vector<uint16_t> pitch;
  Writes row1;
  WithSong(run, opl, Encode(OnePattern(5, p)), 4, [&] {
    Ticks(5);
    opl.Mark();
    sound::MusicTick();
    row1 = opl.SinceMark();
    for (int t = 0; t < 4; ++t) {
      sound::MusicTick();
      pitch.push_back(sound::GetPitch(0));
    }
    sound::MusicTick();  // row 2: the target moves an octave up
    for (int t = 0; t < 4; ++t) {
      sound::MusicTick();
      pitch.push_back(sound::GetPitch(0));
    }
  });
  for (auto [r, v] : row1) EXPECT_FALSE(r == 0xB0 && (v & 0x20) == 0) << "keyed off";
  const uint16_t from = Pitch(1, 4), to = Pitch(2, 4);
  ASSERT_EQ(to - from, 22);
  EXPECT_EQ(pitch, (std::vector<uint16_t>{uint16_t(from + 8), uint16_t(from + 16), to, to, uint16_t(to + 8),
                                          uint16_t(to + 16), uint16_t(to + 24), uint16_t(to + 32)}));
}

TEST(MusicPlayerTest, FadesStepOncePerRow) {
  testsupport::SoundRun run;
  testsupport::FakeOpl opl;
  std::vector<uint8_t> out_volumes, in_volumes;
  uint8_t mode_after_out = 9, mode_after_in = 9;
  Writes silence;
  mm::Pattern p{};
  for (int r = 0; r < 64; ++r) p[size_t(r)][0] = Ev(5, 4);
  WithSong(run, opl, Encode(OnePattern(2, p)), 4, [&] {
    sound::MusicFadeOut(1);
    for (int row = 0; row < 24; ++row) {
      if (row == 23) opl.Mark();
      Ticks(2);
      out_volumes.push_back(sound::MasterVolume);
    }
    silence = opl.SinceMark();
    mode_after_out = sound::FadeMode;
    sound::MusicFadeIn(2);
    in_volumes.push_back(sound::MasterVolume);
    for (int row = 0; row < 48; ++row) {
      Ticks(2);
      if (row % 2 == 1) in_volumes.push_back(sound::MasterVolume);
    }
    mode_after_in = sound::FadeMode;
  });
  std::vector<uint8_t> expected_out;
  for (int v = 62; v >= 40; --v) expected_out.push_back(uint8_t(v));
  expected_out.push_back(0);
  EXPECT_EQ(out_volumes, expected_out);
  EXPECT_EQ(mode_after_out, 0);
  // Silence keys every channel off; the note of that row is not keyed on.
  for (int c = 0; c < 9; ++c) {
    bool off = false;
    for (auto [r, v] : silence) off |= r == 0xB0 + c && (v & 0x20) == 0;
    EXPECT_TRUE(off) << c;
  }
  EXPECT_EQ(in_volumes.front(), 40);
  EXPECT_EQ(in_volumes[1], 41);  // rate 2: a step every second row
  EXPECT_EQ(in_volumes[23], 63);
  EXPECT_EQ(mode_after_in, 0);
}

TEST(MusicPlayerTest, WithoutFmOnlyTheVolumeMoves) {
  testsupport::SoundRun run;
  testsupport::FakeOpl opl;
  uint8_t after_out = 9, after_in = 9;
  run.Go([&] {
    opl.Attach();
    sound::FmEnabled = 0;
    sound::OplReset();
    const auto b = Encode(OnePattern(1, Marked(1)));
    const pc::Far f1 = testsupport::HeapCopy(b.b1), f2 = testsupport::HeapCopy(b.b2);
    sound::SongStart(f1, uint16_t(b.b1.size()), f2, uint16_t(b.b2.size()), 4);
    Ticks(10);
    sound::MusicFadeOut(1);
    after_out = sound::MasterVolume;
    sound::MusicFadeIn(1);
    after_in = sound::MasterVolume;
  });
  EXPECT_TRUE(opl.writes.empty());
  EXPECT_EQ(after_out, 0);
  EXPECT_EQ(after_in, 63);
}

TEST(MusicPlayerTest, NoteNumbersFlagsAndKeyOffs) {
  struct Case {
    const char* what;
    mm::Event e;
    uint8_t flag;
    bool key_off, key_on;
    uint8_t speed_after;
  };
  const Case cases[] = {
      {"a note", Ev(5, 4), 1, true, true, 6},
      {"note 13: key off, flagged, its effect ignored", Ev(13, 4, 1, 15, 3), 1, true, false, 6},
      {"note 14 the same", Ev(14, 4, 1, 15, 3), 1, true, false, 6},
      {"note 15: a pure key off, its effect runs", Ev(15, 4, 1, 15, 3), 0, true, false, 3},
      {"note 200: the same", Ev(200, 4, 1, 15, 3), 0, true, false, 3},
      {"no note", Fx(15, 4), 0, false, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mm::Pattern p{};
    p[0][3] = c.e;
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    Writes w;
    uint8_t flag = 9, speed = 0;
    WithSong(run, opl, Encode(OnePattern(6, p)), 4, [&] {
      sound::MusicTick();
      w = opl.SinceMark();
      flag = sound::NoteTriggered[3];
      speed = sound::SongSpeed;
    });
    bool off = false;
    for (auto [r, v] : w) off |= r == 0xB3 && (v & 0x20) == 0;
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(off, c.key_off);
    EXPECT_EQ(KeyedOn(w, 3), c.key_on);
    EXPECT_EQ(speed, c.speed_after);
  }
}

TEST(MusicPlayerTest, InstrumentRegisterSequence) {
  for (uint8_t volume : {63, 48}) {
    SCOPED_TRACE(int(volume));
    mm::Pattern p{};
    p[0][4] = Ev(10, 3);
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    Writes w;
    WithSong(run, opl, Encode(OnePattern(6, p), 0x45), 4, [&] {
      sound::MasterVolume = volume;
      sound::MusicTick();
      w = opl.SinceMark();
    });
    const auto b = Instruments(0x45)[0].bytes;
    // Carrier volume 3Ah x 48 / 64 = 2Bh, attenuation 14h, KSL bits kept.
    const uint8_t level = volume == 63 ? 0x45 : uint8_t(0x40 | (0x2B ^ 0x3F));
    const Writes expected = {
        {0xB4, 0x00},                                              // key off
        {0x29, b[1]}, {0x2C, b[0]}, {0x49, b[3]}, {0x4C, b[2]},    // 20h, 40h groups
        {0x69, b[5]}, {0x6C, b[4]}, {0x89, b[7]}, {0x8C, b[6]},    // 60h, 80h groups
        {0xE9, b[10]}, {0xEC, b[9]}, {0xC4, b[8]}, {0x4C, level},  // waveforms, connection, level
        {0xA4, uint8_t(sound::FNumberTable[10])},
        {0xB4, uint8_t(0x20 | 3 << 2 | sound::FNumberTable[10] >> 8)},
    };
    EXPECT_EQ(w, expected);
  }
}

TEST(MusicPlayerTest, OplResetWritesEveryRegister) {
  testsupport::SoundRun run;
  testsupport::FakeOpl opl;
  run.Go([&] {
    opl.Attach();
    sound::FmEnabled = 1;
    sound::OplPort = 0x388;
    sound::SavedPart = 2;
    sound::OplReset();
  });
  ASSERT_EQ(opl.writes.size(), size_t(0xF5 - 0x20 + 1 + 3));
  for (int r = 0x20; r <= 0xF5; ++r) EXPECT_EQ(opl.writes[size_t(r - 0x20)], std::make_pair(uint8_t(r), uint8_t(0)));
  const Writes tail(opl.writes.end() - 3, opl.writes.end());
  EXPECT_EQ(tail, (Writes{{0x01, 0x20}, {0x08, 0x00}, {0xBD, 0x00}}));
  EXPECT_EQ(sound::SavedPart, 0);
}

// ---- song data that point outside their blocks ----------------------------

void PutWord(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Where block 1's order list starts (after speed and instrument records).
size_t OrderStart(const std::vector<uint8_t>& b1) {
  size_t pos = 1;
  while (b1[pos] != 0) pos += 12;
  return pos + 1;
}

TEST(MusicPlayerTest, ReferencesOutsideTheBlocksReadAsEmpty) {
  mm::Pattern busy{};
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 9; ++c) busy[size_t(r)][size_t(c)] = Ev(uint8_t(1 + (r + c) % 12), 4);
  const Blocks good = Encode(OnePattern(1, busy));
  struct Case {
    const char* what;
    std::function<void(Blocks&, uint16_t&, uint16_t&)> damage;  // may shorten the lengths given
    bool plays_notes;  // in the first pattern
  };
  const Case cases[] = {
      {"pattern offset past the block's end",
       [](Blocks& b, uint16_t&, uint16_t&) { PutWord(b.b1, OrderStart(b.b1) + 2, 0xFFF0); }, false},
      {"pattern number above 31 in the order list",
       [](Blocks& b, uint16_t&, uint16_t&) { b.b1[OrderStart(b.b1) + 1] = 40; }, false},
      {"an order jump that lands on a jump",
       [](Blocks& b, uint16_t&, uint16_t&) {
         // part 2: entries 0, 81h with one indirection only: e = 81h is no pattern
         b.b2.insert(b.b2.begin() + 2, 0x81);
         b.b2[0] = 2;
         for (size_t k = 0; k < 32; ++k) PutWord(b.b2, 3 + 2 * k, uint16_t(b.b2[3 + 2 * k] + (b.b2[4 + 2 * k] << 8) + 1));
       },
       true},
      {"order length above 128 in block 2", [](Blocks& b, uint16_t&, uint16_t&) { b.b2[0] = 250; }, true},
      {"block 1 shorter than its header",
       [](Blocks&, uint16_t& l1, uint16_t&) { l1 = 3; }, false},
      {"pattern data cut by the block's length",
       [](Blocks&, uint16_t& l1, uint16_t&) { l1 = uint16_t(l1 - 2880 + 10 * 45); }, true},
      {"block 2 of length 0", [](Blocks&, uint16_t&, uint16_t& l2) { l2 = 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blocks b = good;
    uint16_t l1 = uint16_t(b.b1.size()), l2 = uint16_t(b.b2.size());
    c.damage(b, l1, l2);
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    int first_pattern_keyons = 0, rows_with_notes_after_cut = 0;
    uint8_t row_counter = 0;
    run.Go([&] {
      opl.Attach();
      sound::FmEnabled = 1;
      sound::OplPort = 0x388;
      const pc::Far f1 = testsupport::HeapCopy(b.b1), f2 = testsupport::HeapCopy(b.b2);
      sound::SongStart(f1, l1, f2, l2, 4);
      opl.Mark();
      for (int t = 0; t < 64; ++t) {
        const size_t before = opl.writes.size();
        sound::MusicTick();
        const Writes w(opl.writes.begin() + long(before), opl.writes.end());
        bool any = false;
        for (int ch = 0; ch < 9; ++ch) any |= KeyedOn(w, ch);
        first_pattern_keyons += any ? 1 : 0;
        if (any && t >= 10) ++rows_with_notes_after_cut;
      }
      row_counter = sound::RowCounter;
      Ticks(64 * 40);  // and on, through both parts, many times
    });
    EXPECT_EQ(first_pattern_keyons > 0, c.plays_notes);
    if (std::string(c.what) == "pattern data cut by the block's length") {
      EXPECT_EQ(first_pattern_keyons, 10);  // only the rows inside the block
      EXPECT_EQ(rows_with_notes_after_cut, 0);
    }
    EXPECT_EQ(row_counter, 0);  // 64 rows went by: the song plays on
  }
}

TEST(MusicPlayerTest, InstrumentsOutsideTheTableOrBlockAreNotUsed) {
  struct Case {
    const char* what;
    uint8_t instrument;
    bool cut_record;  // block 1's length ends inside instrument 1's record
  };
  for (const Case& c : {Case{"number 200", 200, false}, Case{"number 31, never defined", 31, false},
                        Case{"a record that passes the block's end", 1, true}}) {
    SCOPED_TRACE(c.what);
    mm::Pattern p{};
    p[0][0] = Ev(5, 4, c.instrument);
    Blocks b = Encode(OnePattern(1, p));
    uint16_t l1 = uint16_t(b.b1.size());
    if (c.cut_record) l1 = 8;  // speed, number 1, six of its eleven bytes
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    Writes w;
    run.Go([&] {
      opl.Attach();
      sound::FmEnabled = 1;
      sound::OplPort = 0x388;
      const pc::Far f1 = testsupport::HeapCopy(b.b1), f2 = testsupport::HeapCopy(b.b2);
      sound::SongStart(f1, l1, f2, uint16_t(b.b2.size()), 4);
      if (c.cut_record) {
        // The pattern itself lies beyond the cut block; play one by hand.
        sound::SetInstrument(0, 1);
        w = opl.writes;
        return;
      }
      opl.Mark();
      sound::MusicTick();
      w = opl.SinceMark();
    });
    for (auto [r, v] : w) EXPECT_TRUE(r >= 0xA0 && r <= 0xB8) << "register " << int(r);
    if (!c.cut_record) {
      EXPECT_TRUE(KeyedOn(w, 0));
    }
  }
}

TEST(MusicPlayerTest, RandomBlocksNeverStopThePlayer) {
  std::mt19937 rng(31);
  for (int i = 0; i < 60; ++i) {
    Blocks b;
    b.b1.resize(rng() % 6000);
    b.b2.resize(rng() % 6000);
    for (uint8_t& x : b.b1) x = uint8_t(rng() % 4 == 0 ? rng() : rng() % 16);
    for (uint8_t& x : b.b2) x = uint8_t(rng() % 4 == 0 ? rng() : rng() % 16);
    if (!b.b1.empty()) b.b1[0] = uint8_t(1 + rng() % 8);
    testsupport::SoundRun run;
    testsupport::FakeOpl opl;
    uint32_t ticks = 0;
    run.Go([&] {
      opl.Attach();
      sound::FmEnabled = 1;
      sound::OplPort = 0x388;
      const pc::Far f1 = testsupport::HeapCopy(b.b1), f2 = testsupport::HeapCopy(b.b2);
      sound::SongStart(f1, uint16_t(b.b1.size()), f2, uint16_t(b.b2.size()), uint8_t(4 + i % 2));
      for (; ticks < 3000; ++ticks) sound::MusicTick();
    });
    EXPECT_EQ(ticks, 3000u);
    EXPECT_LT(sound::OrderPos, 128);
    EXPECT_TRUE(sound::CurrentPart == 1 || sound::CurrentPart == 2);
  }
}

}  // namespace
