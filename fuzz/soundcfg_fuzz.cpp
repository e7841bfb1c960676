// libFuzzer target: the sound-card configuration on an arbitrary pilemax.cfg
// and BLASTER value, with arbitrary keys typed at the dialogue. The input is
// the file, a 0 byte, the BLASTER value, a 0 byte, and up to 16 scan codes;
// keys that always finish the dialogue follow them. The run must end
// normally (or with the disk error's exit code 0), with both switches 0 or 1
// and a digital part only on lines and channels the set-up can serve.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "host/pilemax_machine.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "sound/config.h"

namespace {

void Program(const std::string& blaster, const std::vector<uint16_t>& keys) {
  pc::M().dos.SetEnv("BLASTER", blaster);
  sound::ResetSoundState();
  for (uint16_t k : keys) pc::M().bios.PushKey(k);
  sound::LoadSoundConfig();
  if (sound::SbEnabled > 1 || sound::FmEnabled > 1) std::abort();
  if (sound::SbEnabled == 1 && (!sound::IrqServable(sound::SbIrq) || sound::SbDma > 3)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t z1 = in.find('\0');
  const std::string file = in.substr(0, z1);
  std::string blaster, keys;
  if (z1 != std::string::npos) {
    const size_t z2 = in.find('\0', z1 + 1);
    blaster = in.substr(z1 + 1, z2 == std::string::npos ? std::string::npos : z2 - z1 - 1);
    if (z2 != std::string::npos) keys = in.substr(z2 + 1, 16);
  }
  {
    std::ofstream f(testsupport::FuzzDir() + "/PILEMAX.CFG", std::ios::binary | std::ios::trunc);
    f.write(file.data(), std::streamsize(file.size()));
  }
  std::vector<uint16_t> typed;
  for (char k : keys) typed.push_back(uint16_t(uint8_t(k) << 8));
  // Port digit 2, IRQ 5, DMA 1 and Enter: every question ends with these.
  for (int i = 0; i < 20; ++i)
    for (uint16_t k : {0x0332, 0x0635, 0x0231, 0x1C0D}) typed.push_back(k);
  const testsupport::RunEnd end = testsupport::RunInScratchDir([&] { Program(blaster, typed); });
  if (!end.exit_proc_ran || end.run_error || end.code != 0) std::abort();
  return 0;
}
