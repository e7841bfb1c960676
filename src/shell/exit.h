// The exit hook: the one place where the program gives the machine back. It
// runs at every end once armed: Esc in the menu, a halt, a run-time failure.
#pragma once

#include <string_view>

#include "pc/pc.h"

namespace shell {

// What a normal end leaves on the text screen.
extern const std::string_view FarewellLines[3];

// Remembers the current exit procedure and installs ExitHook in its place.
void ArmExitHook();
void ExitHook();
// Not armed, as at program start.
void ResetExitState();

}  // namespace shell
