#include "support/scratch_dir.h"

#include <unistd.h>

#include <cctype>
#include <stdexcept>

#include "host/pilemax_machine.h"
#include "sound/config.h"
#include "support/files.h"

namespace testsupport {

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pilemax_test_XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::Find(const std::string& name) const {
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(path_, ec))
    if (lower(e.path().filename().string()) == lower(name)) return e.path();
  return path_ / name;
}

void ScratchDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  WriteBytes(Find(name), bytes);
}

std::vector<uint8_t> ScratchDir::Read(const std::string& name) const { return ReadBytes(Find(name)); }

bool ScratchDir::Exists(const std::string& name) const { return std::filesystem::exists(Find(name)); }

void ScratchDir::WriteSoundConfig(bool sb_enabled, bool fm_enabled) const {
  std::vector<uint8_t> cfg(sound::kConfigHeader, sound::kConfigHeader + sizeof sound::kConfigHeader);
  for (uint8_t b : {uint8_t(sb_enabled), uint8_t(fm_enabled), uint8_t(0x20), uint8_t(0x02), uint8_t(5), uint8_t(0),
                    uint8_t(1), uint8_t(0)})
    cfg.push_back(b);
  Write(sound::kConfigFileName, cfg);
}

pc::MachineConfig ScratchDir::Config(const std::string& start_dir) const {
  pc::MachineConfig config = host::PilemaxMachineConfig(path_.string());
  config.start_dir = start_dir;
  return config;
}

}  // namespace testsupport
