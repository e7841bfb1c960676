// mkdat --data DIR --out FILE [--table]: builds PILEMAX.DAT from the sources
// in DIR. Exits with 1 (writing nothing) when an item is missing, invalid or
// over its budget, and then prints the budget table on standard error; a
// successful build is silent unless --table asks for the table.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mkdat/content.h"
#include "mkdat/layout.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: mkdat --data DIR --out FILE [--table]\n");
  return 2;
}

// Writes to a temporary name beside the target, then renames it over the
// target, so that an interrupted build never leaves a half-written file.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    f.close();
    if (!f) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir, out_path;
  bool table = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else if (a == "--table") {
      table = true;
    } else {
      return Usage();
    }
  }
  if (data_dir.empty() || out_path.empty()) return Usage();

  mkdat::Content content;
  try {
    content = mkdat::BuildContent(data_dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkdat: reading %s: %s\n", data_dir.c_str(), e.what());
    return 1;
  }

  std::vector<uint8_t> file;
  std::string report;
  const bool ok = mkdat::BuildDataFile(content, file, report);
  if (!ok) {
    std::fputs(report.c_str(), stderr);
    std::fprintf(stderr, "mkdat: %s not written\n", out_path.c_str());
    return 1;
  }
  if (!WriteFileAtomically(out_path, file)) {
    std::fprintf(stderr, "mkdat: cannot write %s\n", out_path.c_str());
    return 1;
  }
  if (table) std::fputs(report.c_str(), stdout);
  return 0;
}
