// Writes the sounds that the programs carry as resources.
//
//   soundmaker <folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "resources/CowSound.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soundmaker <folder>\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/cow.wav";
  const std::string wav = SynthesiseCowSound();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
  // A failed open is caught here as well: it leaves the stream in a failed state in which write
  // does nothing, so one test covers both steps.
  if (!out) {
    std::fprintf(stderr, "soundmaker: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
