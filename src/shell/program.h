// The program's entry point (what DOS starts as PILEMAX.EXE): start-up,
// the main menu and the end. What start-up loads lives in assets/catalog.h.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

constexpr uint16_t kXmsBlockKb = 600;
constexpr int kLoadingDots = 21;

extern std::string ProgramDirectory;  // without its trailing backslash
extern std::string StartDirectory;    // drive, colon, backslash, path
extern uint16_t LoadingColumn;
extern uint8_t MenuKey;

// Starts the menu song from SongChunks[1] and [2] (it resumes where the
// game song interrupted it).
void StartMenuSong();

void ProgramMain();

}  // namespace shell
