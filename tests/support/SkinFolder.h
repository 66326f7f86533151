// Program folders with skins for the tests of the bar: the shipped skins'
// bitmaps under a skin.ini of the test's own.
#pragma once

#include <string>

// The source folder of the shipped skins.
std::string ShippedSkinsFolder();

// Makes programFolder/Skins/<name> from the shipped Default skin's bitmaps
// and the given skin.ini text (no skin.ini when iniText is nullptr).
void MakeSkin(const std::string& programFolder, const std::string& name, const char* iniText);

// Copies a shipped skin whole to programFolder/Skins/<name>.
void CopyShippedSkin(const std::string& programFolder, const std::string& shipped,
                     const std::string& name);
