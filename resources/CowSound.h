// The about box's hidden sound, synthesised: a short moo. The build writes it
// to the resource ":/sounds/cow.wav" (soundmaker).
#pragma once

#include <string>

// The sound as a WAV file (16-bit mono PCM at 22050 Hz), in bytes.
std::string SynthesiseCowSound();
