#include "host/pilemax_machine.h"
#include "shell/machine_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>

#include "sound/config.h"

namespace spinetest {

void TestHost::Stdout(const uint8_t* data, size_t n) {
  out.append(reinterpret_cast<const char*>(data), n);
  if (!events.empty() && events.back().rfind("out:", 0) == 0) {
    events.back().append(reinterpret_cast<const char*>(data), n);
  } else {
    events.push_back("out:" + std::string(reinterpret_cast<const char*>(data), n));
  }
  if (on_stdout) on_stdout(std::string(reinterpret_cast<const char*>(data), n));
  auto new_line = [this] {
    if (++row == 25) {
      std::rotate(screen.begin(), screen.begin() + 1, screen.end());
      screen[24] = std::string(80, ' ');
      row = 24;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    const char c = char(data[i]);
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      new_line();
    } else if (c == '\b') {
      if (col > 0) --col;
    } else if (c != '\a') {
      screen[row][col] = c;
      if (++col == 80) {
        col = 0;
        new_line();
      }
    }
  }
}

void TestHost::TextCleared() {
  events.push_back("clear");
  if (on_text_cleared) on_text_cleared();
  for (auto& line : screen) line = std::string(80, ' ');
  row = col = 0;
}

void TestHost::CursorMoved(int r, int c) {
  events.push_back("move:" + std::to_string(r) + "," + std::to_string(c));
  row = r;
  col = c;
}

void TestHost::CursorShape(uint16_t cx) {
  cursor_shape = cx;
  char text[16];
  std::snprintf(text, sizeof text, "cursor:%04X", cx);
  events.push_back(text);
}

void TestHost::FrameDone(pc::Machine& m) {
  ++frames;
  if (on_frame) on_frame(m);
}

std::vector<std::string> TestHost::ScreenLines() const {
  std::vector<std::string> lines;
  for (const auto& line : screen) {
    const size_t end = line.find_last_not_of(' ');
    lines.push_back(end == std::string::npos ? std::string() : line.substr(0, end + 1));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("spine-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  for (auto& e : std::filesystem::directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

// DOS names are case-insensitive and DOS creates them in capitals: a name
// refers to whichever host file matches it regardless of case.
std::filesystem::path TempDir::Find(const std::string& name) const {
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(path_, ec))
    if (lower(e.path().filename().string()) == lower(name)) return e.path();
  return path_ / name;
}

void TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream f(Find(name), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> TempDir::Read(const std::string& name) const {
  std::ifstream f(Find(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void TempDir::WriteSoundConfig(bool sb_enabled, bool fm_enabled) const {
  std::vector<uint8_t> cfg(sound::kConfigHeader, sound::kConfigHeader + sizeof sound::kConfigHeader);
  for (uint8_t b : {uint8_t(sb_enabled), uint8_t(fm_enabled), uint8_t(0x20), uint8_t(0x02), uint8_t(5), uint8_t(0),
                    uint8_t(1), uint8_t(0)})
    cfg.push_back(b);
  Write(sound::kConfigFileName, cfg);
}

bool TempDir::Exists(const std::string& name) const { return std::filesystem::exists(Find(name)); }

Run::Run(pc::MachineConfig config) : machine_(config, host) {
  timer_ = machine_.sched.Add("test-actions", [this](pc::Time) { Next(); });
}

Run& Run::At(pc::Time t, std::function<void(pc::Machine&)> action) {
  actions_.emplace_back(t, std::move(action));
  std::stable_sort(actions_.begin(), actions_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return *this;
}

void Run::Next() {
  const pc::Time now = machine_.Now();
  while (next_ < actions_.size() && actions_[next_].first <= now) actions_[next_++].second(machine_);
  if (next_ < actions_.size()) machine_.sched.Set(timer_, actions_[next_].first);
}

namespace {
std::function<void()> g_body;
void Trampoline() { g_body(); }
}  // namespace

pc::RunResult Run::Go(std::function<void()> body) {
  g_body = std::move(body);
  next_ = 0;
  if (!actions_.empty()) machine_.sched.Set(timer_, actions_[0].first);
  const pc::RunResult r = machine_.Run(&Trampoline);
  g_body = nullptr;
  return r;
}

std::filesystem::path BuiltDataFile() {
  const std::filesystem::path p = std::filesystem::path(PILEMAX_BUILD_DIR) / "PILEMAX.DAT";
  return std::filesystem::exists(p) ? p : std::filesystem::path();
}

pc::MachineConfig ConfigFor(const TempDir& dir) {
  pc::MachineConfig config = host::PilemaxMachineConfig();
  config.mount_dir = dir.path().string();
  return config;
}

}  // namespace spinetest
