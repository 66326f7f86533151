#include "mail/UOptions.h"

#include <algorithm>

#include "mail/UCrypt.h"
#include "mail/UGlobal.h"
#include "platform/IniFiles.h"

std::string SettingsFile;
TOptions AppOptions;
std::vector<TAccount> Accounts;

namespace {

bool FLoaded = false;

// Every key and default of the settings file.
constexpr char SecOptions[] = "Options";
constexpr char SecBar[] = "Bar";
constexpr char SecAttachments[] = "Attachments";
constexpr char AccountPrefix[] = "Account=";

constexpr int32_t DefInterval = 5;
constexpr bool DefIntervalCheck = false;
constexpr char DefSkin[] = "Default";
constexpr bool DefPlaySound = false;
constexpr char DefSoundFile[] = "";
constexpr int32_t DefButtonWidth = 100;
constexpr int32_t DefScrollDelay = 5000;
constexpr int32_t DefScrollSpeed = 1000;
constexpr bool DefScroll = true;
constexpr bool DefMaxWarning = false;
constexpr int32_t DefMaxSize = 20000;
constexpr int32_t DefMaxLines = 200;
constexpr bool DefMaxAsk = true;
constexpr bool DefDeleteConfirm = true;
constexpr bool DefViewHTMLImages = true;
constexpr bool DefAutoHide = false;
constexpr int32_t DefEdgeRead = -1;
constexpr int32_t DefPosition = -1;

constexpr char DefName[] = "Unknown";
constexpr char DefEmail[] = "user@example.com";
constexpr char DefNoSpam[] = "nospam@example.com";
constexpr int32_t DefPOPPort = 110;
constexpr int32_t DefSMTPPort = 25;
constexpr bool DefSecure = false;
constexpr bool DefActive = true;

std::string Cut(std::string s) {
  if (s.size() > AccountTextLength) s.resize(AccountTextLength);
  return s;
}

void CutFields(TAccount& a) {
  for (auto* f : {&a.AccountName, &a.Name, &a.Email, &a.NoSpam, &a.POPHost, &a.POPUser, &a.POPPass,
                  &a.SMTPHost})
    *f = Cut(std::move(*f));
}

// Blanks and control characters, as a password field may carry them.
std::string TrimControls(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string SectionOf(const TAccount& a) {
  return AccountPrefix + a.AccountName;
}

void CheckIndex(int Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= Accounts.size())
    throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
}

bool IsAccountSection(const std::string& name) {
  const auto eq = name.find('=');
  return eq != std::string::npos && SameIniName(name.substr(0, eq), "Account");
}

// "X" followed by a decimal index below count, as SaveOptions writes it.
bool IsCurrentReadMark(const std::string& key, std::size_t count) {
  if (key.size() < 2 || key.size() > 12 || (key[1] == '0' && key.size() > 2)) return false;
  std::size_t v = 0;
  for (std::size_t i = 1; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return false;
    v = v * 10 + static_cast<std::size_t>(key[i] - '0');
  }
  return v < count;
}

void WriteAccountFields(TIniFile& ini, const TAccount& a) {
  const std::string sec = SectionOf(a);
  ini.WriteString(sec, "Name", a.Name);
  ini.WriteString(sec, "Email", a.Email);
  ini.WriteString(sec, "NoSpam", a.NoSpam);
  ini.WriteString(sec, "POPHost", a.POPHost);
  ini.WriteInteger(sec, "POPPort", a.POPPort);
  ini.WriteString(sec, "POPUser", a.POPUser);
  ini.WriteString(sec, "POPPass", TrimControls(Encrypt(TrimControls(a.POPPass))));
  ini.WriteString(sec, "SMTPHost", a.SMTPHost);
  ini.WriteInteger(sec, "SMTPPort", a.SMTPPort);
  ini.WriteBool(sec, "Secure", a.Secure);
  ini.WriteInteger(sec, "Color", a.Color);
  ini.WriteBool(sec, "Active", a.Active);
}

// Runs the writes of one operation as one replacement of the file.
template <class F>
void Grouped(TIniFile& ini, F&& writes) {
  ini.BeginUpdate();
  try {
    writes();
  } catch (...) {
    ini.CancelUpdate();
    throw;
  }
  ini.EndUpdate();
}

void ReadAccounts(TIniFile& ini) {
  for (const auto& section : ini.ReadSections()) {
    if (!IsAccountSection(section)) continue;
    TAccount a;
    a.AccountName = Cut(section.substr(sizeof AccountPrefix - 1));
    a.Name = Cut(ini.ReadString(section, "Name", DefName));
    a.Email = Cut(ini.ReadString(section, "Email", DefEmail));
    a.NoSpam = Cut(ini.ReadString(section, "NoSpam", DefNoSpam));
    a.POPHost = Cut(ini.ReadString(section, "POPHost", ""));
    a.POPPort = ini.ReadInteger(section, "POPPort", DefPOPPort);
    a.POPUser = Cut(ini.ReadString(section, "POPUser", ""));
    a.POPPass = Cut(TrimControls(Decrypt(TrimControls(ini.ReadString(section, "POPPass", "")))));
    a.SMTPHost = Cut(ini.ReadString(section, "SMTPHost", ""));
    a.SMTPPort = ini.ReadInteger(section, "SMTPPort", DefSMTPPort);
    a.Secure = ini.ReadBool(section, "Secure", DefSecure);
    a.Color = ini.ReadInteger(section, "Color", clNoAccountColor);
    a.Active = ini.ReadBool(section, "Active", DefActive);
    AddAccount(a, false);
    auto& added = Accounts.back();
    for (auto& [key, value] : ini.ReadSectionValues(section)) {
      if (key[0] != 'X') continue;
      added.ReadList.push_back(std::move(value));
      ini.DeleteKey(section, key);
    }
  }
}

// An extension the file can hold as a key: a dot and a few letters or
// digits. Others come from received file names too, and are remembered for
// the run only.
bool IsStorableExtension(const std::string& ext) {
  if (ext.size() < 2 || ext.size() > 17 || ext[0] != '.') return false;
  return std::all_of(ext.begin() + 1, ext.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Keys compare without regard to case, so the file cannot keep ".PDF" and
// ".pdf" apart: such entries are stored only when they all agree, once,
// under the first one's spelling; otherwise none of them is written.
void WriteAttachments(TIniFile& ini, const std::vector<TExtension>& exts) {
  for (std::size_t i = 0; i < exts.size(); ++i) {
    const TExtension& ext = exts[i];
    if (!IsStorableExtension(ext.Extension)) continue;
    bool first = true, agree = true;
    for (std::size_t j = 0; j < exts.size(); ++j) {
      if (j == i || !IsStorableExtension(exts[j].Extension) ||
          !SameIniName(exts[j].Extension, ext.Extension))
        continue;
      if (j < i) first = false;
      if (exts[j].Action != ext.Action) agree = false;
    }
    if (!first || !agree) continue;
    // A key of another spelling would keep its spelling and answer for it.
    for (const auto& key : ini.ReadSection(SecAttachments))
      if (key != ext.Extension && SameIniName(key, ext.Extension))
        ini.DeleteKey(SecAttachments, key);
    ini.WriteInteger(SecAttachments, ext.Extension, ext.Action);
  }
}

}  // namespace

void LoadOptions() {
  FLoaded = false;
  TIniFile ini(SettingsFile);
  // One read of the file for the whole load, and one replacement for the
  // read marks it takes out.
  ini.BeginUpdate();
  const auto dropReadMarks = [&ini] {
    try {
      ini.EndUpdate();
    } catch (const EIniFileError&) {
      // The marks stay in the file; the next save rewrites them anyway.
    }
  };
  try {
    // Defaults in place of a file that exists would be saved over it at the
    // end of the run.
    ini.CheckReadable();
    auto& o = AppOptions;
    o.Interval = ini.ReadInteger(SecOptions, "Interval", DefInterval);
    o.IntervalCheck = ini.ReadBool(SecOptions, "IntervalCheck", DefIntervalCheck);
    o.Skin = ini.ReadString(SecOptions, "Skin", DefSkin);
    o.PlaySound = ini.ReadBool(SecOptions, "PlaySound", DefPlaySound);
    o.SoundFile = ini.ReadString(SecOptions, "SoundFile", DefSoundFile);
    o.ButtonWidth = ini.ReadInteger(SecOptions, "ButtonWidth", DefButtonWidth);
    o.ScrollDelay = ini.ReadInteger(SecOptions, "ScrollDelay", DefScrollDelay);
    o.ScrollSpeed = ini.ReadInteger(SecOptions, "ScrollSpeed", DefScrollSpeed);
    o.Scroll = ini.ReadBool(SecOptions, "Scroll", DefScroll);
    o.MaxWarning = ini.ReadBool(SecOptions, "MaxWarning", DefMaxWarning);
    o.MaxSize = ini.ReadInteger(SecOptions, "MaxSize", DefMaxSize);
    o.MaxLines = ini.ReadInteger(SecOptions, "MaxLines", DefMaxLines);
    o.MaxAsk = ini.ReadBool(SecOptions, "MaxAsk", DefMaxAsk);
    o.DeleteConfirm = ini.ReadBool(SecOptions, "DeleteConfirm", DefDeleteConfirm);
    o.ViewHTMLImages = ini.ReadBool(SecOptions, "ViewHTMLImages", DefViewHTMLImages);
    o.AutoHide = ini.ReadBool(SecOptions, "AutoHide", DefAutoHide);

    ReadAccounts(ini);

    o.Attachments.clear();
    for (const auto& key : ini.ReadSection(SecAttachments)) {
      // A value that cannot be read must not count as "open" (0): the entry
      // is left out, so the question is asked again.
      int32_t action = 0;
      if (!ParseProfileInteger(ini.ReadString(SecAttachments, key, ""), action)) continue;
      o.Attachments.push_back({key, static_cast<uint8_t>(action & 0xFF)});
    }

    const int32_t edge = ini.ReadInteger(SecBar, "Edge", DefEdgeRead);
    o.Edge = edge <= -1 ? abeFloat : static_cast<uint8_t>(edge & 0xFF);
    o.Left = ini.ReadInteger(SecBar, "Left", DefPosition);
    o.Top = ini.ReadInteger(SecBar, "Top", DefPosition);
    o.Width = ini.ReadInteger(SecBar, "Width", DefPosition);
  } catch (...) {
    // No final save follows a failed load, so the read marks taken out so
    // far must stay in the file.
    ini.CancelUpdate();
    throw;
  }
  dropReadMarks();
  FLoaded = true;
}

void SaveOptions() {
  TIniFile ini(SettingsFile);
  Grouped(ini, [&] {
    const auto& o = AppOptions;
    ini.WriteInteger(SecOptions, "Interval", o.Interval);
    ini.WriteBool(SecOptions, "IntervalCheck", o.IntervalCheck);
    ini.WriteString(SecOptions, "Skin", o.Skin);
    ini.WriteBool(SecOptions, "PlaySound", o.PlaySound);
    ini.WriteString(SecOptions, "SoundFile", o.SoundFile);
    ini.WriteInteger(SecOptions, "ButtonWidth", o.ButtonWidth);
    ini.WriteInteger(SecOptions, "ScrollDelay", o.ScrollDelay);
    ini.WriteInteger(SecOptions, "ScrollSpeed", o.ScrollSpeed);
    ini.WriteBool(SecOptions, "Scroll", o.Scroll);
    ini.WriteBool(SecOptions, "MaxWarning", o.MaxWarning);
    ini.WriteInteger(SecOptions, "MaxSize", o.MaxSize);
    ini.WriteInteger(SecOptions, "MaxLines", o.MaxLines);
    ini.WriteBool(SecOptions, "MaxAsk", o.MaxAsk);
    ini.WriteBool(SecOptions, "DeleteConfirm", o.DeleteConfirm);
    ini.WriteBool(SecOptions, "ViewHTMLImages", o.ViewHTMLImages);
    ini.WriteBool(SecOptions, "AutoHide", o.AutoHide);

    ini.WriteInteger(SecBar, "Edge", o.Edge);
    if (o.Edge == abeFloat) {
      ini.WriteInteger(SecBar, "Left", o.Left);
      ini.WriteInteger(SecBar, "Top", o.Top);
      ini.WriteInteger(SecBar, "Width", o.Width);
    }

    WriteAttachments(ini, o.Attachments);

    for (const auto& a : Accounts) {
      const std::string sec = SectionOf(a);
      const auto& marks = a.ReadList;
      for (std::size_t j = 0; j < marks.size(); ++j)
        ini.WriteString(sec, "X" + std::to_string(j), marks[j]);
      for (const auto& key : ini.ReadSection(sec))
        if (key[0] == 'X' && !IsCurrentReadMark(key, marks.size())) ini.DeleteKey(sec, key);
    }
  });
}

void AddAccount(const TAccount& Account, bool Save) {
  TAccount a(Account);
  CutFields(a);
  a.ReadList.clear();
  a.MailList.clear();
  TIniFile ini(SettingsFile);
  // A name the file cannot hold would otherwise fail every later save.
  ini.CheckSectionName(SectionOf(a));
  Accounts.push_back(std::move(a));
  if (Save) Grouped(ini, [&] { WriteAccountFields(ini, Accounts.back()); });
}

void SaveAccount(int Index) {
  CheckIndex(Index);
  auto& a = Accounts[static_cast<std::size_t>(Index)];
  CutFields(a);
  TIniFile ini(SettingsFile);
  Grouped(ini, [&] { WriteAccountFields(ini, a); });
}

void DeleteAccount(int Index) {
  CheckIndex(Index);
  TIniFile ini(SettingsFile);
  ini.EraseSection(SectionOf(Accounts[static_cast<std::size_t>(Index)]));
  Accounts.erase(Accounts.begin() + Index);
}

bool OptionsLoaded() {
  return FLoaded;
}

void UOptionsInitialization() {
  SettingsFile = AppPath + "/norvane.ini";
  Accounts.clear();
  FLoaded = false;
  TIniFile(SettingsFile).RemoveLeftoverTemporaries();
  LoadOptions();
}

void UOptionsFinalization() {
  const bool save = FLoaded;
  const auto clear = [] {
    SettingsFile.clear();
    AppOptions = TOptions();
    Accounts.clear();
    FLoaded = false;
  };
  try {
    if (save) SaveOptions();
  } catch (...) {
    clear();
    throw;
  }
  clear();
}
