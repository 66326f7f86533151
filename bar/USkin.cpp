/*
 * Fills a skin object from one folder's skin.ini and bitmaps, and keeps the global skin together
 * with the list of skin names found at start-up. LoadSkin writes straight into the members, using
 * ReadSkinFont and ReadSkinColor for the composite values. ReplaceSkin runs it on a temporary
 * object and exchanges the contents on success, so a load that fails or throws never touches the
 * skin in use. AppPath must be set before USkinInitialization, which lists the folders but loads
 * no skin.
 */
#include "bar/USkin.h"

#include <dirent.h>
#include <sys/stat.h>

#include <utility>

#include "mail/UGlobal.h"
#include "platform/Dialogs.h"
#include "platform/IniFiles.h"

TSkinData* SkinData = nullptr;
std::vector<std::string> SkinNames;

bool TSkinData::LoadSkin(const std::string& Name) {
  const std::string folder = AppPath + "/Skins/" + Name + "/";
  // Only a file is a skin.ini: a folder of that name is none, and a pipe or
  // device would hold the start-up on its first read.
  struct stat info;
  // Tested before the first member is assigned, so that returning false leaves the object as it
  // was. stat follows symbolic links, so a link to a regular skin.ini is accepted.
  if (::stat((folder + "skin.ini").c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    MessageBox(nullptr, "The specified skin does not exist!", "Error", MB_OK | MB_ICONERROR);
    return false;
  }
  const TIniFile ini(folder + "skin.ini");

  BackgroundBitmap.LoadFromFile(folder + "background.bmp");
  // The height comes from the picture, not from skin.ini, so it has to be read after the bitmap is
  // loaded.
  BarHeight = BackgroundBitmap.Height();

  ArrowsBitmap.LoadFromFile(folder + "arrows.bmp");
  // A width that skin.ini leaves out becomes 0; no error is raised for it.
  MoveBarWidth = ini.ReadInteger("Arrows", "MoveBar.Width", 0);
  SizeBarWidth = ini.ReadInteger("Arrows", "SizeBar.Width", 0);
  LeftArrowWidth = ini.ReadInteger("Arrows", "LeftArrow.Width", 0);
  RightArrowWidth = ini.ReadInteger("Arrows", "RightArrow.Width", 0);
  FirstArrowWidth = ini.ReadInteger("Arrows", "FirstArrow.Width", 0);
  LastArrowWidth = ini.ReadInteger("Arrows", "LastArrow.Width", 0);
  DropdownWidth = ini.ReadInteger("Arrows", "Dropdown.Width", 0);

  MenuButtonBitmap.LoadFromFile(folder + "menubutton.bmp");
  MenuButtonWidth = ini.ReadInteger("MenuButton", "Width", 0);

  ButtonBitmap.LoadFromFile(folder + "button.bmp");
  ButtonStateWidth = ini.ReadInteger("Button", "Width", 0);
  BorderLeft = ini.ReadInteger("Button", "Border.Left", 0);
  BorderRight = ini.ReadInteger("Button", "Border.Right", 0);
  BorderTop = ini.ReadInteger("Button", "Border.Top", 0);
  BorderBottom = ini.ReadInteger("Button", "Border.Bottom", 0);
  ReadSkinFont(ini, "Button", ButtonFont, "Font");

  ErrorBitmap.LoadFromFile(folder + "error.bmp");
  ErrorWidth = ini.ReadInteger("Error", "Width", 0);

  MenuBorderColor = ReadSkinColor(ini.ReadString("Menu", "Border.Color", "0 0 0"));
  // The key is looked up in exactly this spelling. With another one, skin files that use it would
  // fall back to black.
  MenuSeparatorColor = ReadSkinColor(ini.ReadString("Menu", "Seperator.Color", "0 0 0"));
  MenuNormalColor = ReadSkinColor(ini.ReadString("Menu", "Normal.Color", "0 0 0"));
  MenuNormalBorderColor = ReadSkinColor(ini.ReadString("Menu", "Normal.BorderColor", "0 0 0"));
  MenuSelectedColor = ReadSkinColor(ini.ReadString("Menu", "Selected.Color", "0 0 0"));
  MenuSelectedBorderColor = ReadSkinColor(ini.ReadString("Menu", "Selected.BorderColor", "0 0 0"));

  // The three menu fonts share one section and differ by prefix: the first is read from
  // Normal.Font.Name, Normal.Font.Size and so on.
  ReadSkinFont(ini, "Menu", MenuNormalFont, "Normal.Font");
  ReadSkinFont(ini, "Menu", MenuSelectedFont, "Selected.Font");
  ReadSkinFont(ini, "Menu", MenuDisabledFont, "Disabled.Font");
  return true;
}

// Works member by member, so a field added to the class needs a line here too; without it
// ReplaceSkin would keep the old skin's value for that field.
void TSkinData::Swap(TSkinData& Other) noexcept {
  using std::swap;
  swap(BarHeight, Other.BarHeight);
  swap(BackgroundBitmap, Other.BackgroundBitmap);
  swap(ArrowsBitmap, Other.ArrowsBitmap);
  swap(MoveBarWidth, Other.MoveBarWidth);
  swap(SizeBarWidth, Other.SizeBarWidth);
  swap(LeftArrowWidth, Other.LeftArrowWidth);
  swap(RightArrowWidth, Other.RightArrowWidth);
  swap(FirstArrowWidth, Other.FirstArrowWidth);
  swap(LastArrowWidth, Other.LastArrowWidth);
  swap(DropdownWidth, Other.DropdownWidth);
  swap(MenuButtonBitmap, Other.MenuButtonBitmap);
  swap(MenuButtonWidth, Other.MenuButtonWidth);
  swap(ButtonBitmap, Other.ButtonBitmap);
  swap(ButtonStateWidth, Other.ButtonStateWidth);
  swap(BorderLeft, Other.BorderLeft);
  swap(BorderRight, Other.BorderRight);
  swap(BorderTop, Other.BorderTop);
  swap(BorderBottom, Other.BorderBottom);
  swap(ButtonFont, Other.ButtonFont);
  swap(ErrorBitmap, Other.ErrorBitmap);
  swap(ErrorWidth, Other.ErrorWidth);
  swap(MenuBorderColor, Other.MenuBorderColor);
  swap(MenuSeparatorColor, Other.MenuSeparatorColor);
  swap(MenuNormalColor, Other.MenuNormalColor);
  swap(MenuNormalBorderColor, Other.MenuNormalBorderColor);
  swap(MenuSelectedColor, Other.MenuSelectedColor);
  swap(MenuSelectedBorderColor, Other.MenuSelectedBorderColor);
  swap(MenuNormalFont, Other.MenuNormalFont);
  swap(MenuSelectedFont, Other.MenuSelectedFont);
  swap(MenuDisabledFont, Other.MenuDisabledFont);
}

bool ReplaceSkin(TSkinData& Skin, const std::string& Name) {
  // A failure half-way would leave a skin of two halves; the new one is
  // taken only whole.
  TSkinData loaded;
  if (!loaded.LoadSkin(Name)) return false;
  // From here loaded holds the previous skin's contents, which are released when it goes out of
  // scope.
  Skin.Swap(loaded);
  return true;
}

void TSkinData::ReadSkinFont(const TIniFile& Ini, const std::string& Section, TFont& Font,
                             const std::string& Prefix) {
  Font.Name = Ini.ReadString(Section, Prefix + ".Name", "Tahoma");
  Font.Size = Ini.ReadInteger(Section, Prefix + ".Size", 10);
  Font.Color = ReadSkinColor(Ini.ReadString(Section, Prefix + ".Color", "0 0 0"));
  // Include only adds a style. Without this reset, a font that was bold in an earlier skin would
  // stay bold when the same object is loaded again.
  Font.ClearStyle();
  if (Ini.ReadBool(Section, Prefix + ".Bold", false)) Font.Include(TFontStyle::fsBold);
  if (Ini.ReadBool(Section, Prefix + ".Italic", false)) Font.Include(TFontStyle::fsItalic);
  if (Ini.ReadBool(Section, Prefix + ".Underline", false)) Font.Include(TFontStyle::fsUnderline);
}

// Turns a text such as "255 128 0" into a colour, with the pieces taken as red, green and blue in
// that order. Pieces after the third are ignored, so "1 2 3 4" gives the same colour as "1 2 3".
TColor TSkinData::ReadSkinColor(const std::string& Value) {
  const TSplitArray pieces = Split(Value, " ");
  // A text of fewer than three pieces is as unreadable as a piece that is no
  // number: both name the text in the error.
  if (pieces.size() < 3)
    throw Exception("'" + Value + "' is not a valid colour: three numbers are needed");
  int32_t rgb[3];
  for (int i = 0; i < 3; ++i)
    if (!ParseProfileInteger(pieces[i], rgb[i]) || pieces[i].empty())
      throw Exception("'" + pieces[i] + "' is not a valid integer value");
  return RGB(rgb[0], rgb[1], rgb[2]);
}

std::vector<std::string> ListSkins(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that is missing or can't be opened gives an empty list, not an error.
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    // Copied at once, because the next readdir may overwrite the entry.
    const std::string name = entry->d_name;
    // Names with a dot have an extension; "." and ".." are among them.
    if (name.find('.') == std::string::npos) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

void USkinInitialization() {
  SkinData = new TSkinData();
  SkinNames = ListSkins(AppPath + "/Skins");
}

void USkinFinalization() {
  delete SkinData;
  // With the pointer cleared, a second call deletes null, which does nothing. Code that runs after
  // this must not use SkinData.
  SkinData = nullptr;
  SkinNames.clear();
}
