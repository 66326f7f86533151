// The program's settings record and mail accounts, and their settings file
// norvane.ini beside the program.
//
// All calls run in the window thread (or at start-up and shut-down); nothing
// is locked. Each call reads and writes the file by name and keeps nothing of
// it open; the writes of one call reach the disk as one atomic replacement of
// the file (see platform/IniFiles.h). Write failures raise EIniFileError
// ("Unable to write to <path>"), and the file then stays as it was before the
// call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// AppPath + "/norvane.ini". Set by UOptionsInitialization().
extern std::string SettingsFile;

// A remembered choice for attachments with one file extension.
struct TExtension {
  std::string Extension;  // with its leading dot, as the attachment spells it
  uint8_t Action = 0;     // 0 open, 1 save
};

// Bar edges as stored in TOptions::Edge.
inline constexpr uint8_t abeFloat = 5;

struct TOptions {
  int32_t Interval = 0;  // minutes between timed checks
  bool IntervalCheck = false;
  std::string Skin;  // name of the skin folder
  bool PlaySound = false;
  std::string SoundFile;
  int32_t ButtonWidth = 0;  // minimum ticker button width, pixels
  uint8_t Edge = 0;         // 0..4 a screen edge, abeFloat floating
  int32_t Top = 0;          // floating position; -1 = not set
  int32_t Left = 0;
  int32_t Width = 0;
  bool AutoHide = false;
  int32_t ScrollDelay = 0;  // ms before automatic scrolling starts
  int32_t ScrollSpeed = 0;  // ms per automatic scrolling step
  bool Scroll = false;
  bool MaxWarning = false;  // size limit for retrieving switched on
  int32_t MaxSize = 0;      // bytes
  int32_t MaxLines = 0;     // lines fetched when only the start is retrieved
  bool MaxAsk = false;
  bool DeleteConfirm = false;
  bool ViewHTMLImages = false;
  std::vector<TExtension> Attachments;
};

// Longest text an account field holds; AddAccount, SaveAccount and
// LoadOptions cut longer texts. AccountName is cut only for a new account
// (AddAccount with Save): a name read from the file stays whole, for it
// names the section the account's keys are written to.
inline constexpr std::size_t AccountTextLength = 255;

// No text colour of its own: the skin's button font colour applies.
inline constexpr int32_t clNoAccountColor = 536870911;  // $1FFFFFFF

// One mail account. A copy of a record carries copies of its two lists.
struct TAccount {
  std::string AccountName;  // also names the section "Account=" + AccountName
  std::string Name;         // the user's name
  std::string Email;
  std::string NoSpam;  // a second address of the user
  std::string POPHost;
  int32_t POPPort = 0;
  std::string POPUser;
  std::string POPPass;                // plain in memory, enciphered in the file
  std::string SMTPHost;               // stored only
  int32_t SMTPPort = 0;               // stored only
  bool Secure = false;                // APOP instead of USER/PASS
  int32_t Color = 0;                  // 0x00BBGGRR, or clNoAccountColor
  std::vector<std::string> ReadList;  // ids marked read, in the order marked
  std::vector<std::string> MailList;  // ids on the server at the last check; never stored
  bool Active = false;
  // The password (and any login) goes to the server only over an encrypted
  // connection; a server that offers none is left before the login.
  bool RequireTLS = false;
  // The file held no RequireTLS for the account (it was written before the
  // key existed): RequireTLS stays off until the account first logs in over
  // TLS, and then turns on for good (LearnRequireTLS). Not written while set.
  bool RequireTLSPending = false;
};

extern TOptions AppOptions;
// The accounts in the order of their sections; the index is the account's
// number everywhere.
extern std::vector<TAccount> Accounts;

// Reads AppOptions and Accounts from SettingsFile (a missing file or key gives
// the defaults); writes nothing. The read marks ("X" keys) of each account
// fill its ReadList and stay in the file until SaveOptions rewrites them.
// Every number is taken into the range its use can take (a value outside
// gives the nearest end): Interval 0 to 35791 minutes, ButtonWidth 0 to
// 32767, ScrollDelay, ScrollSpeed, MaxSize and MaxLines 0 and up, Left and
// Top -32768 to 32767, Width -1 to 32767, the ports 0 to 65535. Raises
// EIniFileError ("Unable to read <path>: <why>") before reading anything when
// the file exists but cannot be read (see TIniFile::CheckReadable), and the
// Exception of Decrypt for a stored password that is no cipher text; the
// options and accounts read before it stay in memory.
void LoadOptions();

// Writes the Options, Bar and Attachments sections and every account's read
// marks; never an account's other fields.
void SaveOptions();

// Appends a copy of Account (with empty ReadList and MailList) to Accounts;
// with Save, also writes its section. Raises EIniFileError, before changing
// anything, for an AccountName that cannot name a section (a line break or
// "]"); a refused write of the section raises it after the account was
// appended.
void AddAccount(const TAccount& Account, bool Save);

// Writes the fields of Accounts[Index] (not its read marks) into its section.
void SaveAccount(int Index);

// Accounts[Index] has logged in over TLS. When its RequireTLS is pending, it
// turns on and only that key is written into its section; otherwise nothing
// happens. True when the account changed. A refused write raises
// EIniFileError with the account already changed in memory.
bool LearnRequireTLS(int Index);

// Removes the account's section from the file and the account from Accounts;
// later accounts move down one index.
void DeleteAccount(int Index);

// Whether the last LoadOptions ran to its end.
bool OptionsLoaded();

// Module start-up (after UGlobalInitialization): sets SettingsFile, removes
// the temporary files that interrupted saves left beside it, empties Accounts
// and runs LoadOptions. A LoadOptions failure is raised to the
// caller, which shows it; the module then stays started but unloaded.
void UOptionsInitialization();

// Module shut-down: the final SaveOptions, but only after a completed
// LoadOptions; then clears SettingsFile, AppOptions and Accounts. A failure
// of the final save is raised after the clearing.
void UOptionsFinalization();
