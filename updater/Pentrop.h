// Pentrop, the update program: its start-up and its command line.
//
// Command line:
//
//   pentrop [<program> [--wait-pid <pid>]]
//
//   <program>         the program to start again when the update run ends
//                     (Norvane passes its own full path). Without it,
//                     nothing is started.
//   --wait-pid <pid>  the process id of the Norvane that started Pentrop.
//                     Before Pentrop replaces any file, and before it starts
//                     <program> again, it waits until that process has ended
//                     (at most 20 seconds); if it has not, nothing is
//                     replaced and the run ends with an error box.
//
// Norvane's update command starts Pentrop through StartUpdater()
// (platform/StartUpdater.h) and then ends itself. Unknown options are
// ignored, so that a later Norvane may pass more.
//
// Pentrop updates the files of its own folder; the update server, the list
// path, the product and the key that signs the list are settings of the
// build (UpdateSettings.h).
#pragma once

#include <string>
#include <vector>

#include "updater/UpdateSettings.h"

namespace pentrop {

// Reads the command line (without the program name) into Settings.
void ReadCommandLine(const std::vector<std::string>& Args, TUpdateSettings& Settings);

// Runs the program; returns the process's exit code. Needs the QApplication
// the caller made.
int RunPentrop(const std::vector<std::string>& Args);

}  // namespace pentrop
