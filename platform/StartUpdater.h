// Starts the update program, Pentrop, for the running Norvane: the program
// "pentrop" beside it, with Norvane's own path and process id on its command
// line (the command line is described in updater/Pentrop.h). Pentrop waits
// for this process to end before it replaces any file, so the caller ends
// the program right after a successful start.
#pragma once

#include <string>

// Starts ProgramFolder + "/pentrop" with SelfPath (the running program's
// full path) as the program to start again and this process's id to wait
// for, through the desktop's StartProgram (Shell.h). False when it could not
// be started (no such file, not executable). Call in the window thread.
bool StartUpdater(const std::string& ProgramFolder, const std::string& SelfPath);
