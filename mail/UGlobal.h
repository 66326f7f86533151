// Program-wide globals and shared helpers of the mail engine.
#pragma once

#include <string>

// Folder of the running program file, without a trailing separator. Every data
// path of the program (settings file, Skins, cache) is built on it. Set by
// UGlobalInitialization().
extern std::string AppPath;

// The folder part of a program file's full path: everything up to and
// including the last "/" or ":", then one trailing "/" removed.
std::string AppPathOf(const std::string& programFile);

// Module start-up: sets AppPath from the running program file.
void UGlobalInitialization();
