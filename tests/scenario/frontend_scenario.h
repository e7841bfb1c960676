// Scenario runs of the front-end screens through the headless runner: a
// program directory with a data file built from known content, an input
// script, pictures taken at chosen times (PNG, decoded again), standard
// output. Expected pictures are built from the content with the screens'
// rules and compared in RGB.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "scenario/frontend_fixture.h"
#include "support/media_files.h"
#include "support/run_headless.h"

namespace testsupport {

// A 6-bit DAC value as the pictures show it, 8 bits.
inline uint8_t Scale(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

using Shot = Picture;

// Colours the expected pictures use: index -> 6-bit RGB.
using ColourMap = std::map<int, std::array<uint8_t, 3>>;

// The first pixel where `shot` differs from the indexed picture `want`
// (width x height) shown through `colours`, or "".
inline std::string ShotDifference(const Shot& shot, const std::vector<uint8_t>& want, int width, int height,
                                  const ColourMap& colours, int y1 = 0, int y2 = -1) {
  if (!shot.ok) return "no picture";
  if (shot.width != width || shot.height != height) {
    return "picture is " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
  }
  if (y2 < 0) y2 = height;
  for (int y = y1; y < y2; ++y)
    for (int x = 0; x < width; ++x) {
      const int index = want[size_t(y * width + x)];
      const auto c = colours.find(index);
      if (c == colours.end()) return "colour " + std::to_string(index) + " has no RGB in the test";
      const std::array<uint8_t, 3> rgb = {Scale(c->second[0]), Scale(c->second[1]), Scale(c->second[2])};
      if (shot.At(x, y) != rgb) {
        const auto got = shot.At(x, y);
        return "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(got[0]) + "," +
               std::to_string(got[1]) + "," + std::to_string(got[2]) + ", want colour " + std::to_string(index);
      }
    }
  return "";
}

// A palette whose components survive a 15-step fade-up from black exactly:
// with steps of round(256 c / 15) the fixed value reaches 256 c only when
// c mod 15 is 0 or at least 8 (the step was rounded up).
inline std::array<uint8_t, 3> FadeExactColour(int e) {
  static const std::vector<uint8_t> exact = [] {
    std::vector<uint8_t> v;
    for (int c = 0; c < 64; ++c)
      if (c % 15 == 0 || c % 15 >= 8) v.push_back(uint8_t(c));
    return v;
  }();
  return {exact[size_t(e) % exact.size()], exact[size_t(e * 7 + 3) % exact.size()],
          exact[size_t(e * 13 + 5) % exact.size()]};
}

inline void UseFadeExactPalette(mkdat::Picture& p) {
  for (int e = 0; e < 256; ++e) {
    const auto c = e == 0 ? std::array<uint8_t, 3>{0, 0, 0} : FadeExactColour(e);
    for (int k = 0; k < 3; ++k) p.palette[size_t(3 * e + k)] = c[size_t(k)];
  }
}

inline ColourMap PaletteColours(const mkdat::Picture& p) {
  ColourMap m;
  for (int e = 0; e < 256; ++e)
    m[e] = {p.palette[size_t(3 * e)], p.palette[size_t(3 * e + 1)], p.palette[size_t(3 * e + 2)]};
  return m;
}

// The options screen's picture: a pattern in a palette that fades up exactly.
inline const mkdat::Picture& OptionsPicture() {
  static const mkdat::Picture p = [] {
    mkdat::Picture q = PatternPicture(280, 80, 16, 200);
    UseFadeExactPalette(q);
    return q;
  }();
  return p;
}

// The options screen with default settings but `preview`, the marker on
// `row` (1..7), and the colours it shows in.
inline Screen13 OptionsScreenAt(int row, int preview) {
  Screen13 s;
  const char* labels[] = {"2 PLAYER PENALTY", "PREVIEW", "RANDOM REBOOT", "REPEATING KEYS",
                          "SINGLE PLAYER KEYS", "PLAYER ONE KEYS", "PLAYER TWO KEYS"};
  for (int n = 1; n <= 7; ++n) s.Text(60, 12 * n, labels[n - 1]);
  const int values[] = {1, preview, 0, 1};
  for (int n = 1; n <= 4; ++n) s.Text(260, 12 * n, values[n - 1] ? "ON" : "OFF", 3);
  s.Put(55, 12 * row + 5, 255);
  s.Picture(20, 120, OptionsPicture());
  return s;
}

inline ColourMap OptionsColours() {
  ColourMap m = PaletteColours(OptionsPicture());
  m[2] = {45, 45, 45};
  m[4] = {27, 27, 27};
  m[255] = {63, 0, 0};
  return m;
}

// The line of `lines` the window shows at its top, if the picture is 20
// bands of consecutive lines drawn by the viewer's rules (a 12-row band a
// line, centred, the synthetic font); 0 otherwise, with `why` saying how the
// picture differs from the text at its first line.
inline int TopLine(const Shot& shot, const std::vector<std::string>& lines, std::string& why) {
  const ColourMap colours = {{0, {0, 0, 0}}, {2, {45, 45, 63}}, {4, {27, 27, 45}}};
  for (int top = 1; top + 19 <= int(lines.size()); ++top) {
    std::vector<uint8_t> want(320 * 240, 0);
    for (int b = 0; b < 20; ++b) {
      const std::string& line = lines[size_t(top + b - 1)];
      int width = 0;
      for (char c : line) {
        const int g = screens::ViewerGlyph(c);
        width += g < 0 ? 7 : screens::GlyphAdvance[g] + 1;
      }
      int x = 160 - width / 2;
      for (char c : line) {
        const int g = screens::ViewerGlyph(c);
        if (g < 0) {
          x += 7;
          continue;
        }
        const SyntheticGlyph glyph = GlyphOf(g);
        for (int r = 0; r < glyph.h; ++r)
          for (int col = 0; col < glyph.w; ++col) want[size_t((b * 12 + r) * 320 + x + col)] = glyph.Pixel(g, col, r);
        x += screens::GlyphAdvance[g] + 1;
      }
    }
    const std::string d = ShotDifference(shot, want, 320, 240, colours);
    if (d.empty()) return top;
    if (top == 1) why = d;
  }
  return 0;
}
inline int TopLine(const Shot& shot, const std::vector<std::string>& lines) {
  std::string why;
  return TopLine(shot, lines, why);
}

struct HeadlessRun {
  int status = -1;
  std::string out, err;
  std::map<std::string, Shot> shots;  // by file name
};

// A program directory for scenario runs, removed at the end.
class ScenarioDir {
 public:
  explicit ScenarioDir(const std::vector<uint8_t>& data_file) { dir_.Write("PILEMAX.DAT", data_file); }
  const testsupport::ScratchDir& dir() const { return dir_; }

  // Runs `program` through the headless runner with `script` and pictures
  // at the given times ("SECONDS" -> name), plus `extra` arguments.
  HeadlessRun Run(void (*program)(), const std::string& script, const std::map<std::string, std::string>& shots,
                  const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"--dir", dir_.path().string()};
    if (!script.empty()) {
      std::ofstream(dir_.path() / "script.txt", std::ios::binary) << script;
      args.push_back("--script");
      args.push_back((dir_.path() / "script.txt").string());
    }
    for (const auto& [name, at] : shots) {
      args.push_back("--shot");
      args.push_back(at + "=" + (dir_.path() / name).string());
    }
    args.insert(args.end(), extra.begin(), extra.end());
    const Headless h = RunHeadlessHere(args, dir_.path(), program);
    return Collect(h, shots);
  }

  // The same through the pilemax-headless executable and the real program.
  HeadlessRun Exec(const std::string& script, const std::map<std::string, std::string>& shots,
                   const std::vector<std::string>& extra = {}) const {
    std::string args;
    for (const auto& [name, at] : shots) args += " --shot '" + at + "=" + (dir_.path() / name).string() + "'";
    for (const auto& a : extra) args += " '" + a + "'";
    const Headless h = RunHeadless(dir_, args, script);
    return Collect(h, shots);
  }

 private:
  // The run with the pictures it took, which leave the directory.
  HeadlessRun Collect(const Headless& h, const std::map<std::string, std::string>& shots) const {
    HeadlessRun r;
    r.status = h.status;
    r.out = h.out;
    r.err = h.err;
    for (const auto& [name, at] : shots) {
      r.shots[name] = ReadPng(dir_.path() / name);
      std::filesystem::remove(dir_.path() / name);
    }
    return r;
  }

  testsupport::ScratchDir dir_;
};

}  // namespace testsupport
