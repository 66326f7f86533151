// Link labels and the program's own hand cursor.
#pragma once

// The hot spot of the hand cursor: the tip of its finger.
constexpr int CustomHandHotX = 5;
constexpr int CustomHandHotY = 0;

// Module start-up: installs the program's hand cursor (the resource
// CUSTOMHAND) in place of the system's under crHandPoint, for the rest of the
// run.
void URLLabelInitialization();
// Module shut-down: nothing; the installed cursor stays.
void URLLabelFinalization();
