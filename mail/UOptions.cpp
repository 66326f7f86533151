#include "mail/UOptions.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "mail/UCrypt.h"
#include "mail/UGlobal.h"
#include "platform/IniFiles.h"
#include "platform/ScopeGuard.h"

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

// The ranges the numbers' uses can take; a hand-edited value outside is
// taken as the nearest end. Timers count milliseconds in an int (the check
// interval in minutes becomes one); X11 positions and sizes are 16-bit;
// ports are 16-bit; sizes and line counts are not negative.
constexpr int32_t kMaxInterval = INT32_MAX / 60000;
constexpr int32_t kMaxPixels = 32767;
constexpr int32_t kMinPosition = -32768;
constexpr int32_t kMaxPort = 65535;

constexpr char DefName[] = "Unknown";
constexpr char DefEmail[] = "user@example.com";
constexpr char DefNoSpam[] = "nospam@example.com";
constexpr int32_t DefPOPPort = 110;
constexpr int32_t DefSMTPPort = 25;
constexpr bool DefSecure = false;
constexpr bool DefActive = true;
constexpr char KeyRequireTLS[] = "RequireTLS";

std::string Cut(std::string s) {
  if (s.size() > AccountTextLength) s.resize(AccountTextLength);
  return s;
}

// The name stays as it is: it names the account's section, and a cut name
// would write to a section of its own.
void CutFields(TAccount& a) {
  for (auto* f : {&a.Name, &a.Email, &a.NoSpam, &a.POPHost, &a.POPUser, &a.POPPass, &a.SMTPHost})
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

// "X" (or "x") followed by a decimal index below count, as SaveOptions
// writes it.
bool IsCurrentReadMark(const std::string& key, std::size_t count) {
  if (key.size() < 2 || key.size() > 12 || (key[1] == '0' && key.size() > 2)) return false;
  std::size_t v = 0;
  for (std::size_t i = 1; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return false;
    v = v * 10 + static_cast<std::size_t>(key[i] - '0');
  }
  return v < count;
}

int32_t ReadClamped(const TIniFile& ini, const std::string& section, const std::string& key,
                    int32_t def, int32_t lo, int32_t hi) {
  return std::clamp(ini.ReadInteger(section, key, def), lo, hi);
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
  if (!a.RequireTLSPending) ini.WriteBool(sec, KeyRequireTLS, a.RequireTLS);
}

// Runs the writes of one operation as one replacement of the file.
template <class F>
void Grouped(TIniFile& ini, F&& writes) {
  ini.BeginUpdate();
  TScopeGuard cancelOnFailure([&] { ini.CancelUpdate(); });
  writes();
  cancelOnFailure.Dismiss();
  ini.EndUpdate();
}

void ReadAccounts(TIniFile& ini) {
  for (const auto& section : ini.ReadSections()) {
    if (!IsAccountSection(section)) continue;
    TAccount a;
    a.AccountName = section.substr(sizeof AccountPrefix - 1);
    a.Name = Cut(ini.ReadString(section, "Name", DefName));
    a.Email = Cut(ini.ReadString(section, "Email", DefEmail));
    a.NoSpam = Cut(ini.ReadString(section, "NoSpam", DefNoSpam));
    a.POPHost = Cut(ini.ReadString(section, "POPHost", ""));
    a.POPPort = ReadClamped(ini, section, "POPPort", DefPOPPort, 0, kMaxPort);
    a.POPUser = Cut(ini.ReadString(section, "POPUser", ""));
    a.POPPass = Cut(TrimControls(Decrypt(TrimControls(ini.ReadString(section, "POPPass", "")))));
    a.SMTPHost = Cut(ini.ReadString(section, "SMTPHost", ""));
    a.SMTPPort = ReadClamped(ini, section, "SMTPPort", DefSMTPPort, 0, kMaxPort);
    a.Secure = ini.ReadBool(section, "Secure", DefSecure);
    a.Color = ini.ReadInteger(section, "Color", clNoAccountColor);
    a.Active = ini.ReadBool(section, "Active", DefActive);
    // Accounts from before the key send their password as they always did
    // until a server has shown that it speaks TLS.
    int32_t requireTLS = 0;
    a.RequireTLSPending =
        !ParseProfileInteger(ini.ReadString(section, KeyRequireTLS, ""), requireTLS);
    a.RequireTLS = !a.RequireTLSPending && requireTLS != 0;
    AddAccount(a, false);
    auto& added = Accounts.back();
    // The marks stay in the file until a save rewrites them: a run that is
    // killed before its first save must not lose them.
    for (auto& [key, value] : ini.ReadSectionValues(section))
      if (key[0] == 'X') added.ReadList.push_back(std::move(value));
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
//
// One pass over the entries and one over the section's keys: a user's list
// may hold tens of thousands of entries.
void WriteAttachments(TIniFile& ini, const std::vector<TExtension>& exts) {
  // Storable extensions are ASCII, so folding A to Z is comparing as the
  // file does.
  const auto fold = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  struct TGroup {
    std::size_t First;  // the entry whose spelling is stored
    bool Agree = true;  // every entry of the group has the same action
  };
  std::unordered_map<std::string, TGroup> groups;
  groups.reserve(exts.size());
  for (std::size_t i = 0; i < exts.size(); ++i) {
    if (!IsStorableExtension(exts[i].Extension)) continue;
    const auto [slot, added] = groups.try_emplace(fold(exts[i].Extension), TGroup{i});
    if (!added && exts[slot->second.First].Action != exts[i].Action) slot->second.Agree = false;
  }
  // A key of another spelling would keep its spelling and answer for it.
  for (const auto& key : ini.ReadSection(SecAttachments)) {
    const auto group = groups.find(fold(key));
    if (group != groups.end() && group->second.Agree &&
        key != exts[group->second.First].Extension)
      ini.DeleteKey(SecAttachments, key);
  }
  for (std::size_t i = 0; i < exts.size(); ++i) {
    if (!IsStorableExtension(exts[i].Extension)) continue;
    const TGroup& group = groups.at(fold(exts[i].Extension));
    if (group.First == i && group.Agree)
      ini.WriteInteger(SecAttachments, exts[i].Extension, exts[i].Action);
  }
}

}  // namespace

void LoadOptions() {
  FLoaded = false;
  TIniFile ini(SettingsFile);
  // One read of the file for the whole load; nothing is written.
  ini.BeginUpdate();
  {
    TScopeGuard endRead([&] { ini.CancelUpdate(); });
    // Defaults in place of a file that exists would be saved over it at the
    // end of the run.
    ini.CheckReadable();
    auto& o = AppOptions;
    o.Interval = ReadClamped(ini, SecOptions, "Interval", DefInterval, 0, kMaxInterval);
    o.IntervalCheck = ini.ReadBool(SecOptions, "IntervalCheck", DefIntervalCheck);
    o.Skin = ini.ReadString(SecOptions, "Skin", DefSkin);
    o.PlaySound = ini.ReadBool(SecOptions, "PlaySound", DefPlaySound);
    o.SoundFile = ini.ReadString(SecOptions, "SoundFile", DefSoundFile);
    o.ButtonWidth = ReadClamped(ini, SecOptions, "ButtonWidth", DefButtonWidth, 0, kMaxPixels);
    o.ScrollDelay = ReadClamped(ini, SecOptions, "ScrollDelay", DefScrollDelay, 0, INT32_MAX);
    o.ScrollSpeed = ReadClamped(ini, SecOptions, "ScrollSpeed", DefScrollSpeed, 0, INT32_MAX);
    o.Scroll = ini.ReadBool(SecOptions, "Scroll", DefScroll);
    o.MaxWarning = ini.ReadBool(SecOptions, "MaxWarning", DefMaxWarning);
    o.MaxSize = ReadClamped(ini, SecOptions, "MaxSize", DefMaxSize, 0, INT32_MAX);
    o.MaxLines = ReadClamped(ini, SecOptions, "MaxLines", DefMaxLines, 0, INT32_MAX);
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
    o.Left = ReadClamped(ini, SecBar, "Left", DefPosition, kMinPosition, kMaxPixels);
    o.Top = ReadClamped(ini, SecBar, "Top", DefPosition, kMinPosition, kMaxPixels);
    o.Width = ReadClamped(ini, SecBar, "Width", DefPosition, DefPosition, kMaxPixels);
  }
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

    // The marks are written anew behind the account's keys, in list order:
    // rewriting them where they stand would keep the order of a file whose
    // keys are not in it (X1 before X0, or x2 where X2 goes), and the next
    // load reads them in file order.
    for (const auto& a : Accounts) {
      const std::string sec = SectionOf(a);
      const auto& marks = a.ReadList;
      for (const auto& key : ini.ReadSection(sec))
        if (key[0] == 'X' || (key[0] == 'x' && IsCurrentReadMark(key, marks.size())))
          ini.DeleteKey(sec, key);
      for (std::size_t j = 0; j < marks.size(); ++j)
        ini.WriteString(sec, "X" + std::to_string(j), marks[j]);
    }
  });
}

void AddAccount(const TAccount& Account, bool Save) {
  TAccount a(Account);
  CutFields(a);
  // A new account's section is made from its name as cut; a loaded one
  // keeps the name of the section it was read from.
  if (Save) a.AccountName = Cut(std::move(a.AccountName));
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

bool LearnRequireTLS(int Index) {
  CheckIndex(Index);
  auto& a = Accounts[static_cast<std::size_t>(Index)];
  if (!a.RequireTLSPending) return false;
  a.RequireTLSPending = false;
  a.RequireTLS = true;
  TIniFile ini(SettingsFile);
  Grouped(ini, [&] { ini.WriteBool(SectionOf(a), KeyRequireTLS, true); });
  return true;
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
  TScopeGuard clear([] {
    SettingsFile.clear();
    AppOptions = TOptions();
    Accounts.clear();
    FLoaded = false;
  });
  if (save) SaveOptions();
}
