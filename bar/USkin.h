// The skin: the look of the bar and of its menus, read from a folder under
// Skins beside the program (skin.ini and five bitmaps).
#pragma once

#include <string>
#include <vector>

#include "platform/Graphics.h"

class TIniFile;

class TSkinData {
 public:
  // The empty skin: empty bitmaps, every width and colour 0, the fonts as the
  // platform makes them.
  TSkinData() = default;
  TSkinData(const TSkinData&) = delete;
  TSkinData& operator=(const TSkinData&) = delete;

  int BarHeight = 0;
  TBitmap BackgroundBitmap;
  TBitmap ArrowsBitmap;
  int MoveBarWidth = 0;
  int SizeBarWidth = 0;
  int LeftArrowWidth = 0;
  int RightArrowWidth = 0;
  int FirstArrowWidth = 0;
  int LastArrowWidth = 0;
  int DropdownWidth = 0;
  TBitmap MenuButtonBitmap;
  int MenuButtonWidth = 0;
  TBitmap ButtonBitmap;
  int ButtonStateWidth = 0;
  int BorderLeft = 0;
  int BorderRight = 0;
  int BorderTop = 0;
  int BorderBottom = 0;
  TFont ButtonFont;
  TBitmap ErrorBitmap;
  int ErrorWidth = 0;
  TColor MenuBorderColor = 0;
  TColor MenuSeparatorColor = 0;
  TColor MenuNormalColor = 0;
  TColor MenuNormalBorderColor = 0;
  TColor MenuSelectedColor = 0;
  TColor MenuSelectedBorderColor = 0;
  TFont MenuNormalFont;
  TFont MenuSelectedFont;
  TFont MenuDisabledFont;

  // Loads the skin folder AppPath/Skins/<Name> into this object; the bitmap
  // and font objects stay the same objects. Returns true when the folder
  // held a skin.ini and was read. A folder without skin.ini gets the box
  // "The specified skin does not exist!", changes nothing and returns false.
  // Raises EInvalidGraphic for a bitmap that is missing or no bitmap, and
  // Exception for a colour that is not three numbers; the values read before
  // the failure stay.
  bool LoadSkin(const std::string& Name);

  // Exchanges every value, bitmap and font with Other. The bitmap and font
  // objects of both keep their addresses; only what they hold moves.
  void Swap(TSkinData& Other) noexcept;

 private:
  void ReadSkinFont(const TIniFile& Ini, const std::string& Section, TFont& Font,
                    const std::string& Prefix);
  TColor ReadSkinColor(const std::string& Value);
};

// Loads the skin Name into a skin object of its own and, only when it was
// read whole, swaps it into Skin (TSkinData::Swap, so references to Skin's
// bitmaps and fonts stay valid). Returns false when the folder has no
// skin.ini (LoadSkin's box was shown); raises what LoadSkin raises. Skin is
// unchanged unless true is returned.
bool ReplaceSkin(TSkinData& Skin, const std::string& Name);

// The one loaded skin; exists between USkinInitialization and
// USkinFinalization.
extern TSkinData* SkinData;
// The skin folders found at start-up, in the order the file system lists them.
extern std::vector<std::string> SkinNames;

// The names under folder that have no extension, in the order the file
// system lists them, without "." and "..": the skins installed there.
std::vector<std::string> ListSkins(const std::string& folder);

// Module start-up: creates the empty SkinData and lists AppPath/Skins.
void USkinInitialization();
// Module shut-down: frees SkinData, empties SkinNames.
void USkinFinalization();
