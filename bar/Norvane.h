// The program: module start-ups, its own start-up, the window loop and the
// shut-down in reverse order.
#pragma once

#include <cstdint>

// The message a second start of the program sends to the running one
// ("NorvaneNewInstance"); set by the start-up.
extern std::uint32_t NewInstanceMsg;

// Runs the program; returns the process's exit code. Needs the QApplication
// the caller made. 0 also for a refused second start and for "no skins";
// 1 when the settings or the skin could not be loaded.
int RunNorvane();
