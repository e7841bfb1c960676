#include "support/media_files.h"

#include "host/image_file.h"
#include "support/files.h"

namespace testsupport {

Picture ReadPng(const std::filesystem::path& p) {
  Picture pic;
  pic.ok = host::DecodePng(ReadBytes(p), pic.rgb, pic.width, pic.height);
  return pic;
}

bool ReadWav(const std::filesystem::path& p, host::WavData& wav) { return host::ParseWav(ReadBytes(p), wav); }

}  // namespace testsupport
