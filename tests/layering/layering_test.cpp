// The include graph of src/ keeps its layers: the program reaches the PC
// only through its program-facing headers, the PC knows nothing above it,
// the hosts meet the program only in their main.cpp files, and no two
// program folders depend on each other, directly or round a longer loop.
//
// The checker reads every `#include "..."` line; the real tree is checked
// against the rules below, and small made-up trees show each rule firing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- the rules -------------------------------------------------------------

// The folders of src/ that make up the program (the DOS executable).
const std::set<std::string> kProgramFolders = {"shell", "input", "memory", "assets",
                                               "game",  "screens", "video", "sound"};

// The headers of pc/ the program may include: the run-time and BIOS/DOS
// calls of pc/pc.h, the plain types, and the constants the program and the
// devices share (the key numbering, port and OPL2 register names). Add a
// header here when pc/ gives the program another one.
const std::set<std::string> kProgramFacingPcHeaders = {
    "pc/keycodes.h",
    "pc/opl2_regs.h",
    "pc/pc.h",
    "pc/ports.h",
    "pc/types.h",
};

// Includes that break a rule today and are on their way out: each entry is
// "including file -> included file". An entry that no longer occurs fails
// the test, so the list only shrinks.
const std::set<std::string> kToBeRemoved = {
};

// ---- the checker -----------------------------------------------------------

// One source file: its path below src/ and what it includes with quotes,
// as written.
struct Source {
  std::string path;
  std::vector<std::string> includes;
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An include names a file below src/; one without a folder names a file
// beside the includer.
std::string Resolve(const std::string& includer, const std::string& included) {
  if (included.find('/') != std::string::npos) return included;
  const size_t slash = includer.rfind('/');
  return slash == std::string::npos ? included : includer.substr(0, slash + 1) + included;
}

// Every broken rule, one line each ("file -> include: why").
std::vector<std::string> Violations(const std::vector<Source>& sources, const std::set<std::string>& allowed) {
  std::vector<std::string> found;
  // Folder edges of the program, with an example include for the message.
  std::map<std::string, std::map<std::string, std::string>> edges;
  for (const Source& s : sources) {
    const std::string from = FolderOf(s.path);
    for (const std::string& raw : s.includes) {
      const std::string inc = Resolve(s.path, raw);
      const std::string to = FolderOf(inc);
      const std::string edge = s.path + " -> " + inc;
      if (allowed.count(edge)) continue;
      if (kProgramFolders.count(from) && to == "pc" && !kProgramFacingPcHeaders.count(inc))
        found.push_back(edge + ": the program includes a part of pc/ that is not program-facing");
      if (from == "pc" && to != "pc") found.push_back(edge + ": pc/ includes something outside pc/");
      if (from == "host" && kProgramFolders.count(to) && FileName(s.path) != "main.cpp")
        found.push_back(edge + ": a host includes the program outside its main.cpp");
      if (kProgramFolders.count(from) && kProgramFolders.count(to) && from != to && !edges[from].count(to))
        edges[from][to] = edge;
    }
  }
  // A loop between program folders: depth-first search, reporting each
  // loop by the includes that close it.
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& f) {
    state[f] = 1;
    path.push_back(f);
    for (const auto& [to, example] : edges[f]) {
      if (state[to] == 1) {
        std::string loop;
        for (auto it = std::find(path.begin(), path.end(), to); it != path.end(); ++it) {
          const std::string next = it + 1 == path.end() ? to : *(it + 1);
          loop += (loop.empty() ? "" : ", ") + edges[*it][next];
        }
        found.push_back("program folders include each other: " + loop);
      } else if (state[to] == 0) {
        visit(to);
      }
    }
    path.pop_back();
    state[f] = 2;
  };
  for (const std::string& f : kProgramFolders)
    if (state[f] == 0) visit(f);
  return found;
}

// The sources of src/, read from disk.
std::vector<Source> ReadTree(const std::filesystem::path& src) {
  const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Source> sources;
  for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    Source s;
    s.path = std::filesystem::relative(e.path(), src).generic_string();
    std::ifstream in(e.path());
    std::smatch m;
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, m, include_line)) s.includes.push_back(m[1]);
    sources.push_back(std::move(s));
  }
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
  return sources;
}

std::string Lines(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& line : v) s += "  " + line + "\n";
  return s;
}

// ---- the tree --------------------------------------------------------------

TEST(Layering, TheSourceTreeKeepsItsLayers) {
  const std::vector<Source> tree = ReadTree(std::filesystem::path(PILEMAX_SOURCE_DIR) / "src");
  ASSERT_GT(tree.size(), 50u);  // the tree was found and read
  EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const Source& s) {
    return s.path == "shell/program.cpp" && !s.includes.empty();
  }));
  const std::vector<std::string> found = Violations(tree, kToBeRemoved);
  EXPECT_TRUE(found.empty()) << "includes that break the layers:\n" << Lines(found);

  std::set<std::string> present;
  for (const Source& s : tree)
    for (const std::string& inc : s.includes) present.insert(s.path + " -> " + Resolve(s.path, inc));
  std::vector<std::string> stale;
  for (const std::string& entry : kToBeRemoved)
    if (!present.count(entry)) stale.push_back(entry);
  EXPECT_TRUE(stale.empty()) << "gone from the tree; remove them from kToBeRemoved:\n" << Lines(stale);
}

// ---- each rule on a made-up tree -------------------------------------------

TEST(Layering, EachRuleFiresOnAWrongInclude) {
  struct Case {
    const char* what;
    Source file;
    std::vector<std::string> expected;  // empty: the include is fine
  };
  const Case cases[] = {
      {"program-facing headers",
       {"game/a.cpp", {"pc/pc.h", "pc/types.h", "pc/keycodes.h", "pc/ports.h", "pc/opl2_regs.h"}},
       {}},
      {"a device header in the program",
       {"game/a.cpp", {"pc/vga.h"}},
       {"game/a.cpp -> pc/vga.h: the program includes a part of pc/ that is not program-facing"}},
      {"the machine in the program",
       {"shell/main_loop.cpp", {"pc/machine.h"}},
       {"shell/main_loop.cpp -> pc/machine.h: the program includes a part of pc/ that is not program-facing"}},
      {"pc/ among itself", {"pc/vga.cpp", {"pc/vga.h", "machine.h"}}, {}},
      {"pc/ reaching into the program",
       {"pc/vga.cpp", {"video/palette.h"}},
       {"pc/vga.cpp -> video/palette.h: pc/ includes something outside pc/"}},
      {"pc/ reaching into a host",
       {"pc/dos.cpp", {"host/options.h"}},
       {"pc/dos.cpp -> host/options.h: pc/ includes something outside pc/"}},
      {"a host's main.cpp starts the program", {"host/sdl/main.cpp", {"shell/program.h", "pc/machine.h"}}, {}},
      {"a host file that is not main.cpp",
       {"host/sdl/sdl_host.cpp", {"shell/program.h", "pc/machine.h", "host/options.h"}},
       {"host/sdl/sdl_host.cpp -> shell/program.h: a host includes the program outside its main.cpp"}},
      {"a header named main.cpp only counts as a file name",
       {"host/main.cpp.h", {"game/game.h"}},
       {"host/main.cpp.h -> game/game.h: a host includes the program outside its main.cpp"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Violations({c.file}, {}), c.expected) << c.what;
}

TEST(Layering, ProgramFoldersThatIncludeEachOtherAreALoop) {
  // Downward only: no loop.
  const std::vector<Source> layered = {
      {"shell/menu.cpp", {"game/game.h", "screens/info.h"}},
      {"game/game.cpp", {"video/vga13.h", "sound/music.h"}},
      {"screens/info.cpp", {"video/vga13.h"}},
      {"sound/music.cpp", {"pc/pc.h"}},
  };
  EXPECT_TRUE(Violations(layered, {}).empty());

  // Two folders.
  std::vector<Source> pair = layered;
  pair.push_back({"sound/config.cpp", {"game/game.h"}});
  EXPECT_EQ(Violations(pair, {}),
            (std::vector<std::string>{"program folders include each other: game/game.cpp -> sound/music.h, "
                                      "sound/config.cpp -> game/game.h"}));

  // Round three folders: shell -> game -> video -> shell.
  std::vector<Source> three = layered;
  three.push_back({"video/vga13.cpp", {"shell/menu.h"}});
  const std::vector<std::string> found = Violations(three, {});
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const std::string& f) {
    return f.find("shell/menu.cpp -> game/game.h") != std::string::npos &&
           f.find("game/game.cpp -> video/vga13.h") != std::string::npos &&
           f.find("video/vga13.cpp -> shell/menu.h") != std::string::npos;
  })) << Lines(found);

  // An allowed include does not count towards a loop.
  EXPECT_TRUE(Violations(pair, {"sound/config.cpp -> game/game.h"}).empty());
}

}  // namespace
