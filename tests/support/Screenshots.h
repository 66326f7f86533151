// Pictures that tests write for people to look at, never compared:
// <build>/screenshots/<name>.png.
#pragma once

#include <string>

// The file of the picture called name, its folder made.
std::string ScreenshotPath(const std::string& name);
