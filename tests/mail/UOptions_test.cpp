/*
 * Exercises loading and saving of the program's options and mail accounts in an INI file. The
 * tests work on the globals SettingsFile, AppOptions and Accounts, which a fixture resets before
 * each of its tests and points at a fresh temporary folder. A test fills the globals or writes raw
 * bytes, loads or saves, and then compares the globals, the file's bytes or keys read through a
 * separate TIniFile. Tests of the module's start-up and shut-down set AppPath instead, from which
 * the file's name is made, and put it back at the end. Files that are damaged, write-protected,
 * unreadable or reached through a link are covered too.
 */
#include "mail/UOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "mail/UCrypt.h"
#include "mail/UGlobal.h"
#include "platform/IniFiles.h"
#include "tests/support/SampleAccount.h"
#include "tests/support/TempDir.h"

namespace {

// The settings are process-wide globals, so without this reset one test's accounts would show up
// in the next. The parameterised suites for values, clamping and the TLS key derive from it and
// start from the same state.
class UOptionsTest : public ::testing::Test {
 protected:
  // TOptions() is not the set of defaults: its Interval is 0, for example, while LoadOptions gives
  // 5 for a missing key. A test that wants the defaults has to load.
  void SetUp() override {
    SettingsFile = dir.file("norvane.ini");
    AppOptions = TOptions();
    Accounts.clear();
  }
  void TearDown() override {
    SettingsFile.clear();
    Accounts.clear();
  }

  // Writes the bytes as they are, not through TIniFile, so that a test can set up text that the
  // INI writer would not produce.
  void WriteSettings(const std::string& bytes) { WriteFileBytes(SettingsFile, bytes); }
  std::string Settings() { return ReadFileBytes(SettingsFile); }

  // A password with a blank and a colour with all three parts.
  static TAccount MakeAccount(const std::string& name) {
    // The three colour parts differ, so a swap of their order would show. The round-trip test
    // searches the file for the first word of this password; change both together.
    TAccount a = SampleAccount(name);
    a.POPPass = "s3cret pass";
    a.Color = 0x00336699;
    return a;
  }

  TempDir dir;
};

TEST_F(UOptionsTest, MissingFileGivesDefaultsAndFirstSaveCreatesIt) {
  LoadOptions();
  EXPECT_TRUE(OptionsLoaded());
  const auto& o = AppOptions;
  EXPECT_EQ(o.Interval, 5);
  EXPECT_FALSE(o.IntervalCheck);
  EXPECT_EQ(o.Skin, "Default");
  EXPECT_FALSE(o.PlaySound);
  EXPECT_EQ(o.SoundFile, "");
  EXPECT_EQ(o.ButtonWidth, 100);
  EXPECT_EQ(o.ScrollDelay, 5000);
  EXPECT_EQ(o.ScrollSpeed, 1000);
  EXPECT_TRUE(o.Scroll);
  EXPECT_FALSE(o.MaxWarning);
  EXPECT_EQ(o.MaxSize, 20000);
  EXPECT_EQ(o.MaxLines, 200);
  EXPECT_TRUE(o.MaxAsk);
  EXPECT_TRUE(o.DeleteConfirm);
  EXPECT_TRUE(o.ViewHTMLImages);
  EXPECT_FALSE(o.AutoHide);
  EXPECT_EQ(o.Edge, 5);
  EXPECT_EQ(o.Left, -1);
  EXPECT_EQ(o.Top, -1);
  EXPECT_EQ(o.Width, -1);
  EXPECT_TRUE(o.Attachments.empty());
  EXPECT_TRUE(Accounts.empty());
  struct stat st {};
  EXPECT_NE(stat(SettingsFile.c_str(), &st), 0) << "loading must not create the file";

  SaveOptions();
  // The full text pins the order of sections and keys and the writing of switches as 0 and 1. With
  // both lists empty, no attachment or account section appears.
  EXPECT_EQ(Settings(),
            "[Options]\nInterval=5\nIntervalCheck=0\nSkin=Default\nPlaySound=0\nSoundFile=\n"
            "ButtonWidth=100\nScrollDelay=5000\nScrollSpeed=1000\nScroll=1\nMaxWarning=0\n"
            "MaxSize=20000\nMaxLines=200\nMaxAsk=1\nDeleteConfirm=1\nViewHTMLImages=1\n"
            "AutoHide=0\n[Bar]\nEdge=5\nLeft=-1\nTop=-1\nWidth=-1\n");
}

// A row sets at most one of the three keys; the other two are expected at their defaults of 5,
// true and 20000.
struct ValueCase {
  const char* name;
  const char* settings;
  int edge;
  bool scroll;
  int maxSize;
};

class UOptionsValueTest : public UOptionsTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(UOptionsValueTest, ReadsByTheConversionRules) {
  WriteSettings(GetParam().settings);
  LoadOptions();
  EXPECT_EQ(AppOptions.Edge, GetParam().edge);
  EXPECT_EQ(AppOptions.Scroll, GetParam().scroll);
  EXPECT_EQ(AppOptions.MaxSize, GetParam().maxSize);
}

// Edge keeps the low eight bits of its number, so 256 reads as 0 and 261 as 5, while negative
// numbers and text give the default 5. For Scroll, a number other than 0 means on, and "yes" is no
// number and gives the default. Both 0x100 and $100 are hexadecimal for 256. The row in small
// letters shows that section and key names match in either case.
INSTANTIATE_TEST_SUITE_P(
    Rules, UOptionsValueTest,
    ::testing::Values(ValueCase{"EdgeMissing", "[Bar]\n", 5, true, 20000},
                      ValueCase{"EdgeMinusSeven", "[Bar]\nEdge=-7\n", 5, true, 20000},
                      ValueCase{"EdgeMinusOne", "[Bar]\nEdge=-1\n", 5, true, 20000},
                      ValueCase{"EdgeThree", "[Bar]\nEdge=3\n", 3, true, 20000},
                      ValueCase{"Edge256", "[Bar]\nEdge=256\n", 0, true, 20000},
                      ValueCase{"Edge261", "[Bar]\nEdge=261\n", 5, true, 20000},
                      ValueCase{"EdgeNoNumber", "[Bar]\nEdge=top\n", 5, true, 20000},
                      ValueCase{"ScrollTwo", "[Options]\nScroll=2\n", 5, true, 20000},
                      ValueCase{"ScrollZero", "[Options]\nScroll=0\n", 5, false, 20000},
                      ValueCase{"ScrollYes", "[Options]\nScroll=yes\n", 5, true, 20000},
                      ValueCase{"MaxSizeHex", "[Options]\nMaxSize=0x100\n", 5, true, 256},
                      ValueCase{"MaxSizeDollar", "[options]\nmaxsize=$100\n", 5, true, 256},
                      ValueCase{"MaxSizeEmpty", "[Options]\nMaxSize=\n", 5, true, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers near the ends of 32 bits overflow what they are used for (the
// bar's placement, the check timer, a port): each is taken into its range.
struct ClampCase {
  const char* name;
  const char* settings;
  // A function and not a value, because the rows are built before the test has loaded anything; it
  // reads the global after the load.
  std::function<int32_t()> field;
  int32_t expected;
};

class UOptionsClampTest : public UOptionsTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(UOptionsClampTest, NumbersAreTakenIntoTheRangeTheirUseCanTake) {
  WriteSettings(GetParam().settings);
  LoadOptions();
  EXPECT_EQ(GetParam().field(), GetParam().expected);
}

// -99 lies outside the range a port is clamped to, so a load that yields no account fails the
// comparison instead of reading past the end of the list.
int32_t FirstPOPPort() {
  return Accounts.empty() ? -99 : Accounts[0].POPPort;
}
int32_t FirstSMTPPort() {
  return Accounts.empty() ? -99 : Accounts[0].SMTPPort;
}

// Numbers outside a range move to its nearer end and are not replaced by the default: a port of
// 70000 becomes 65535, not 110. Left and Top run from -32768 to 32767. Width goes down to -1, the
// value a missing key reads as, so -5 becomes -1. ScrollSpeed keeps the highest 32-bit number as
// it is.
INSTANTIATE_TEST_SUITE_P(
    Ranges, UOptionsClampTest,
    ::testing::Values(
        ClampCase{"LeftNearTheTop", "[Bar]\nLeft=2147483600\n", [] { return AppOptions.Left; },
                  32767},
        ClampCase{"LeftLowest", "[Bar]\nLeft=-2147483648\n", [] { return AppOptions.Left; },
                  -32768},
        ClampCase{"LeftOnScreen", "[Bar]\nLeft=-20\n", [] { return AppOptions.Left; }, -20},
        ClampCase{"TopHex", "[Bar]\nTop=0x7FFFFFFF\n", [] { return AppOptions.Top; }, 32767},
        ClampCase{"WidthHighest", "[Bar]\nWidth=2147483647\n", [] { return AppOptions.Width; },
                  32767},
        ClampCase{"WidthBelowNotSet", "[Bar]\nWidth=-5\n", [] { return AppOptions.Width; }, -1},
        ClampCase{"WidthKept", "[Bar]\nWidth=640\n", [] { return AppOptions.Width; }, 640},
        ClampCase{"IntervalBeyondATimer", "[Options]\nInterval=99999999\n",
                  [] { return AppOptions.Interval; }, 35791},
        ClampCase{"IntervalNegative", "[Options]\nInterval=-3\n",
                  [] { return AppOptions.Interval; }, 0},
        ClampCase{"ButtonWidthHighest", "[Options]\nButtonWidth=2147483647\n",
                  [] { return AppOptions.ButtonWidth; }, 32767},
        ClampCase{"ScrollDelayNegative", "[Options]\nScrollDelay=-1\n",
                  [] { return AppOptions.ScrollDelay; }, 0},
        ClampCase{"ScrollSpeedHighest", "[Options]\nScrollSpeed=2147483647\n",
                  [] { return AppOptions.ScrollSpeed; }, 2147483647},
        ClampCase{"MaxSizeNegative", "[Options]\nMaxSize=-1\n",
                  [] { return AppOptions.MaxSize; }, 0},
        ClampCase{"MaxLinesNegative", "[Options]\nMaxLines=-2147483648\n",
                  [] { return AppOptions.MaxLines; }, 0},
        ClampCase{"POPPortAbove16Bits", "[Account=A]\nPOPPort=70000\n", FirstPOPPort, 65535},
        ClampCase{"POPPortNegative", "[Account=A]\nPOPPort=-1\n", FirstPOPPort, 0},
        ClampCase{"SMTPPortHighest", "[Account=A]\nSMTPPort=$7FFFFFFF\n", FirstSMTPPort, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

// Apart from Edge, the options get values unlike their defaults, so a key that is not written or
// not read shows up as its default after the reload.
TEST_F(UOptionsTest, EveryKeyRoundTrips) {
  auto& o = AppOptions;
  o.Interval = 17;
  o.IntervalCheck = true;
  o.Skin = "Blue Steel";
  o.PlaySound = true;
  o.SoundFile = "/home/ann/sounds/ding.wav";
  o.ButtonWidth = 140;
  // Edge must be 5 here: Left, Top and Width are saved under that value, while a save under
  // another edge can leave the file's old position in place, as the docked test below shows.
  o.Edge = 5;
  o.Top = 10;
  o.Left = -20;
  o.Width = 800;
  o.AutoHide = true;
  o.ScrollDelay = 300;
  o.ScrollSpeed = 20;
  o.Scroll = false;
  o.MaxWarning = true;
  o.MaxSize = 123456;
  o.MaxLines = 12;
  o.MaxAsk = false;
  o.DeleteConfirm = false;
  o.ViewHTMLImages = false;
  o.Attachments = {{".pdf", 1}, {".ZIP", 0}, {".doc", 1}};
  AddAccount(MakeAccount("Home"), true);
  TAccount work = MakeAccount("Work");
  work.POPPass = "";
  work.Secure = false;
  work.Active = true;
  work.Color = clNoAccountColor;
  work.RequireTLS = true;
  AddAccount(work, true);
  // Set after AddAccount, which empties both lists of the account it adds. The repeated id must
  // come back twice and in this order.
  Accounts[0].ReadList = {"id-a", "id-b", "id-a"};
  Accounts[0].MailList = {"never-stored"};
  SaveOptions();

  // Copies, taken before the globals are wiped, since the load below fills the same globals again.
  const TOptions saved = AppOptions;
  const std::vector<TAccount> savedAccounts = Accounts;
  AppOptions = TOptions();
  Accounts.clear();
  LoadOptions();

  const auto& r = AppOptions;
  EXPECT_EQ(r.Interval, saved.Interval);
  EXPECT_EQ(r.IntervalCheck, saved.IntervalCheck);
  EXPECT_EQ(r.Skin, saved.Skin);
  EXPECT_EQ(r.PlaySound, saved.PlaySound);
  EXPECT_EQ(r.SoundFile, saved.SoundFile);
  EXPECT_EQ(r.ButtonWidth, saved.ButtonWidth);
  EXPECT_EQ(r.Edge, saved.Edge);
  EXPECT_EQ(r.Top, saved.Top);
  EXPECT_EQ(r.Left, saved.Left);
  EXPECT_EQ(r.Width, saved.Width);
  EXPECT_EQ(r.AutoHide, saved.AutoHide);
  EXPECT_EQ(r.ScrollDelay, saved.ScrollDelay);
  EXPECT_EQ(r.ScrollSpeed, saved.ScrollSpeed);
  EXPECT_EQ(r.Scroll, saved.Scroll);
  EXPECT_EQ(r.MaxWarning, saved.MaxWarning);
  EXPECT_EQ(r.MaxSize, saved.MaxSize);
  EXPECT_EQ(r.MaxLines, saved.MaxLines);
  EXPECT_EQ(r.MaxAsk, saved.MaxAsk);
  EXPECT_EQ(r.DeleteConfirm, saved.DeleteConfirm);
  EXPECT_EQ(r.ViewHTMLImages, saved.ViewHTMLImages);
  ASSERT_EQ(r.Attachments.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.Attachments[i].Extension, saved.Attachments[i].Extension);
    EXPECT_EQ(r.Attachments[i].Action, saved.Attachments[i].Action);
  }
  ASSERT_EQ(Accounts.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& a = Accounts[i];
    const auto& s = savedAccounts[i];
    EXPECT_EQ(a.AccountName, s.AccountName);
    EXPECT_EQ(a.Name, s.Name);
    EXPECT_EQ(a.Email, s.Email);
    EXPECT_EQ(a.NoSpam, s.NoSpam);
    EXPECT_EQ(a.POPHost, s.POPHost);
    EXPECT_EQ(a.POPPort, s.POPPort);
    EXPECT_EQ(a.POPUser, s.POPUser);
    EXPECT_EQ(a.POPPass, s.POPPass);
    EXPECT_EQ(a.SMTPHost, s.SMTPHost);
    EXPECT_EQ(a.SMTPPort, s.SMTPPort);
    EXPECT_EQ(a.Secure, s.Secure);
    EXPECT_EQ(a.Color, s.Color);
    EXPECT_EQ(a.Active, s.Active);
    EXPECT_EQ(a.RequireTLS, s.RequireTLS);
    // Both accounts wrote the key, one as off and one as on, so neither is left to be learned
    // later.
    EXPECT_FALSE(a.RequireTLSPending);
    EXPECT_EQ(a.ReadList, s.ReadList);
    EXPECT_TRUE(a.MailList.empty());
  }
  // The password never reaches the file in clear.
  EXPECT_EQ(Settings().find("s3cret"), std::string::npos);
}

// A section is an account if its name starts with "Account=" in capital or small letters; the
// rest, further equals signs included, is the account's name. That selects three of the six
// sections here, in the order of the file, and one of them has an empty name.
TEST_F(UOptionsTest, AccountSectionsByTheirPrefix) {
  WriteSettings(
      "[account=Home]\nPOPHost=home\n"
      "[Accounts]\nPOPHost=no\n"
      "[Account]\nPOPHost=no\n"
      "[AccountX=Home]\nPOPHost=no\n"
      "[Account=]\nPOPHost=empty\n"
      "[ACCOUNT=Work=Shop]\nPOPHost=work\n");
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 3u);
  EXPECT_EQ(Accounts[0].AccountName, "Home");
  EXPECT_EQ(Accounts[0].POPHost, "home");
  EXPECT_EQ(Accounts[1].AccountName, "");
  EXPECT_EQ(Accounts[1].POPHost, "empty");
  EXPECT_EQ(Accounts[2].AccountName, "Work=Shop");
  // Missing keys take the account defaults.
  EXPECT_EQ(Accounts[2].Name, "Unknown");
  EXPECT_EQ(Accounts[2].Email, "user@example.com");
  EXPECT_EQ(Accounts[2].NoSpam, "nospam@example.com");
  EXPECT_EQ(Accounts[2].POPPort, 110);
  EXPECT_EQ(Accounts[2].POPUser, "");
  EXPECT_EQ(Accounts[2].POPPass, "");
  EXPECT_EQ(Accounts[2].SMTPPort, 25);
  EXPECT_FALSE(Accounts[2].Secure);
  EXPECT_EQ(Accounts[2].Color, clNoAccountColor);
  EXPECT_TRUE(Accounts[2].Active);
}

// On loading, a key that starts with a capital X and has a value is a read mark, whatever follows
// the X, so Xtra counts. The empty X3 and the small x2 do not.
TEST_F(UOptionsTest, ReadMarksFillTheReadListAndStayInTheFileUntilASaveRewritesThem) {
  const std::string stored =
      "[Account=Home]\nPOPHost=h\nX0=first\nx2=lower\nX1=second\nX3=\nXtra=third\n"
      "[Account=Work]\nX0=w\n";
  WriteSettings(stored);
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 2u);
  EXPECT_EQ(Accounts[0].ReadList, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(Accounts[1].ReadList, (std::vector<std::string>{"w"}));
  // A run that ends before its first save (a kill, a crash) loses nothing.
  EXPECT_EQ(Settings(), stored);

  // The save numbers the marks anew from X0, so "third" moves from Xtra to X2 and the leftover X3
  // goes. The fields of an account are not written by this call: Work still holds nothing but X0.
  SaveOptions();
  TIniFile ini(SettingsFile);
  // x2 is the key X2 in other letters: it goes with the rest.
  EXPECT_EQ(ini.ReadSection("Account=Home"),
            (std::vector<std::string>{"POPHost", "X0", "X1", "X2"}));
  EXPECT_EQ(ini.ReadString("Account=Home", "X2", ""), "third");
  EXPECT_EQ(ini.ReadSection("Account=Work"), (std::vector<std::string>{"X0"}));
  Accounts.clear();
  LoadOptions();
  EXPECT_EQ(Accounts[0].ReadList, (std::vector<std::string>{"first", "second", "third"}));
}

// The second list is shorter, so X3 and X4 from the first save have to go. If they stayed, the
// next load would bring "d" and "e" back a second time.
TEST_F(UOptionsTest, ShrunkReadListLeavesExactlyItsKeys) {
  AddAccount(MakeAccount("Home"), true);
  Accounts[0].ReadList = {"a", "b", "c", "d", "e"};
  SaveOptions();
  Accounts[0].ReadList = {"c", "d", "e"};
  SaveOptions();
  TIniFile ini(SettingsFile);
  std::vector<std::string> marks;
  for (const auto& key : ini.ReadSection("Account=Home"))
    if (key[0] == 'X') marks.push_back(key + "=" + ini.ReadString("Account=Home", key, ""));
  EXPECT_EQ(marks, (std::vector<std::string>{"X0=c", "X1=d", "X2=e"}));

  Accounts.clear();
  LoadOptions();
  EXPECT_EQ(Accounts[0].ReadList, (std::vector<std::string>{"c", "d", "e"}));
}

// The three keys with a capital X are removed although two of them are not in the numbered form.
// x9 stays, because its letter is small and two marks need only X0 and X1.
TEST_F(UOptionsTest, SaveRemovesStrayCapitalXKeysOnly) {
  WriteSettings("[Account=Home]\nX3=\nX01=\nx9=\nXtra=\n");
  LoadOptions();
  Accounts[0].ReadList = {"a", "b"};
  SaveOptions();
  TIniFile ini(SettingsFile);
  EXPECT_EQ(ini.ReadSection("Account=Home"), (std::vector<std::string>{"x9", "X0", "X1"}));
}

// Blanks, tabs and line breaks around a password are dropped, while the blank inside it stays.
// AddAccount with true writes at once, so the file is examined without a save.
TEST_F(UOptionsTest, PasswordsAreTrimmedAndEmptyOnesStoredEmpty) {
  TAccount a = MakeAccount("Home");
  a.POPPass = "  \tpass word \r\n";
  AddAccount(a, true);
  TAccount b = MakeAccount("Work");
  b.POPPass = "";
  AddAccount(b, true);
  TIniFile ini(SettingsFile);
  // The fallback "missing" tells an empty stored value from a key that is not there.
  EXPECT_EQ(ini.ReadString("Account=Work", "POPPass", "missing"), "");
  // Comparing with a second call works because Encrypt gives the same text for the same input.
  EXPECT_EQ(ini.ReadString("Account=Home", "POPPass", ""), Encrypt("pass word"));
  Accounts.clear();
  LoadOptions();
  EXPECT_EQ(Accounts[0].POPPass, "pass word");
  EXPECT_EQ(Accounts[1].POPPass, "");
}

// Under Edge 5 the position is written; under Edge 1 it is not, so the zeros of the docked bar
// must not replace 40, 50 and 600 in the file. The load then brings the docked edge together with
// the old floating position.
TEST_F(UOptionsTest, DockedSaveKeepsTheLastFloatingPosition) {
  AppOptions.Edge = 5;
  AppOptions.Left = 40;
  AppOptions.Top = 50;
  AppOptions.Width = 600;
  SaveOptions();
  AppOptions.Edge = 1;
  AppOptions.Left = AppOptions.Top = AppOptions.Width = 0;
  SaveOptions();
  LoadOptions();
  EXPECT_EQ(AppOptions.Edge, 1);
  EXPECT_EQ(AppOptions.Left, 40);
  EXPECT_EQ(AppOptions.Top, 50);
  EXPECT_EQ(AppOptions.Width, 600);
}

// DeleteAccount removes the entry from memory and its section from the file in one call, without a
// SaveOptions. Later accounts move down by one with their lists, so an index held from before the
// call points to another account afterwards.
TEST_F(UOptionsTest, DeletingTheFirstOfThreeAccountsMovesTheOthersDown) {
  for (const char* name : {"One", "Two", "Three"}) AddAccount(MakeAccount(name), true);
  Accounts[1].ReadList = {"two"};
  DeleteAccount(0);
  ASSERT_EQ(Accounts.size(), 2u);
  EXPECT_EQ(Accounts[0].AccountName, "Two");
  EXPECT_EQ(Accounts[0].ReadList, (std::vector<std::string>{"two"}));
  EXPECT_EQ(Accounts[1].AccountName, "Three");
  TIniFile ini(SettingsFile);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Account=Two", "Account=Three"}));
}

// The lists in the argument are ignored, so an account copied from another does not take over its
// read marks.
TEST_F(UOptionsTest, AddedAccountStartsWithEmptyListsAndNoReadMarksInTheFile) {
  TAccount a = MakeAccount("Home");
  a.ReadList = {"old"};
  a.MailList = {"old"};
  AddAccount(a, true);
  EXPECT_TRUE(Accounts[0].ReadList.empty());
  EXPECT_TRUE(Accounts[0].MailList.empty());
  TIniFile ini(SettingsFile);
  // The full list of keys in their order; a read mark would show up here as a key starting with X.
  EXPECT_EQ(ini.ReadSection("Account=Home"),
            (std::vector<std::string>{"Name", "Email", "NoSpam", "POPHost", "POPPort", "POPUser",
                                      "POPPass", "SMTPHost", "SMTPPort", "Secure", "Color",
                                      "Active", "RequireTLS"}));
  // With false the account joins the list in memory and the file gets no section for it.
  AddAccount(MakeAccount("Memory only"), false);
  EXPECT_EQ(Accounts.size(), 2u);
  EXPECT_FALSE(ini.SectionExists("Account=Memory only"));
}

// The key of an account that sends its password only over TLS. A file
// written before the key existed (no key, or none that reads as a number)
// leaves the setting off but pending, to be learned at the first login over
// TLS.
struct RequireTLSCase {
  // On and Pending are not both true in any row: pending means that the file gave no usable
  // answer, and the setting is off until it is learned.
  const char* Name;
  std::string Line;  // in the account's section; empty: no such line
  bool On;
  bool Pending;
};

class RequireTLSKeyTest : public UOptionsTest,
                          public ::testing::WithParamInterface<RequireTLSCase> {};

TEST_P(RequireTLSKeyTest, ReadsAsOnOffOrPending) {
  WriteSettings("[Account=Home]\nPOPHost=pop.example.org\n" + GetParam().Line);
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 1u);
  EXPECT_EQ(Accounts[0].RequireTLS, GetParam().On);
  EXPECT_EQ(Accounts[0].RequireTLSPending, GetParam().Pending);
}

// A number other than 0 switches the setting on, and the key's name matches in small letters too.
// An empty value and a word count as no answer, just like a missing line, and must not be taken
// for off.
INSTANTIATE_TEST_SUITE_P(
    Values, RequireTLSKeyTest,
    ::testing::Values(RequireTLSCase{"Missing", "", false, true},
                      RequireTLSCase{"On", "RequireTLS=1\n", true, false},
                      RequireTLSCase{"AnyOtherNumber", "requiretls=2\n", true, false},
                      RequireTLSCase{"Off", "RequireTLS=0\n", false, false},
                      RequireTLSCase{"Empty", "RequireTLS=\n", false, true},
                      RequireTLSCase{"NoNumber", "RequireTLS=yes\n", false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UOptionsTest, LearnedRequireTLSIsWrittenOnceAndAlone) {
  const std::string before =
      "[Account=Home]\nName=Ann\nPOPHost=pop.example.org\nPOPPort=110\n"
      "[Account=Work]\nPOPHost=pop.example.com\nRequireTLS=0\n";
  WriteSettings(before);
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 2u);
  // A pending account is saved without the key: it stays pending.
  SaveAccount(0);
  // The fallback "none" can come back only if the key is missing, which is what keeps the account
  // pending on the next load.
  EXPECT_EQ(TIniFile(SettingsFile).ReadString("Account=Home", "RequireTLS", "none"), "none");
  // Taken after SaveAccount, which adds the fields that were missing from the section, so the
  // comparison below sees the learning step alone.
  const std::string saved = Settings();

  // The result tells whether something was learned and written: true for the pending account,
  // false on the second call and for an account that already has the key.
  EXPECT_TRUE(LearnRequireTLS(0));
  EXPECT_TRUE(Accounts[0].RequireTLS);
  EXPECT_FALSE(Accounts[0].RequireTLSPending);
  const std::string learned = Settings();
  std::string expected = saved;
  // The new line belongs at the end of the Home section, which is just before the header of Work.
  // Comparing the whole text shows that no other byte changed.
  expected.insert(expected.find("[Account=Work]"), "RequireTLS=1\n");
  EXPECT_EQ(learned, expected);
  // Once: a later login over TLS writes nothing.
  EXPECT_FALSE(LearnRequireTLS(0));
  EXPECT_EQ(Settings(), learned);
  // An account whose key says off keeps it: the user chose so.
  EXPECT_FALSE(LearnRequireTLS(1));
  EXPECT_FALSE(Accounts[1].RequireTLS);
  EXPECT_EQ(Settings(), learned);

  Accounts.clear();
  LoadOptions();
  EXPECT_TRUE(Accounts[0].RequireTLS);
  EXPECT_FALSE(Accounts[0].RequireTLSPending);
  // The list holds two accounts, so index 2 is the first one past its end.
  EXPECT_THROW(LearnRequireTLS(2), Exception);
}

// An index at the size of the list and a negative one both raise, and the list keeps its single
// account.
TEST_F(UOptionsTest, AccountIndexOutsideTheListRaises) {
  AddAccount(MakeAccount("One"), false);
  EXPECT_THROW(SaveAccount(1), Exception);
  EXPECT_THROW(DeleteAccount(-1), Exception);
  EXPECT_EQ(Accounts.size(), 1u);
}

// SaveAccount stores the changed host, and the read mark from the earlier SaveOptions must still
// be there after a reload.
TEST_F(UOptionsTest, SaveAccountRewritesItsSectionWithoutReadMarks) {
  AddAccount(MakeAccount("Home"), true);
  Accounts[0].ReadList = {"r"};
  SaveOptions();
  Accounts[0].POPHost = "new.example.org";
  SaveAccount(0);
  Accounts.clear();
  LoadOptions();
  EXPECT_EQ(Accounts[0].POPHost, "new.example.org");
  EXPECT_EQ(Accounts[0].ReadList, (std::vector<std::string>{"r"}));
}

// The limit applies on both ways in: AddAccount cuts the texts it is given, the account's name
// included, and LoadOptions cuts fields that were written into the file by hand, here an address
// of 400 characters.
TEST_F(UOptionsTest, AccountTextsAreCutTo255) {
  TAccount a = MakeAccount(std::string(300, 'n'));
  a.Name = std::string(300, 'a');
  a.POPPass = std::string(300, 'p');
  AddAccount(a, true);
  EXPECT_EQ(Accounts[0].AccountName.size(), 255u);
  EXPECT_EQ(Accounts[0].Name.size(), 255u);
  EXPECT_EQ(Accounts[0].POPPass.size(), 255u);
  Accounts.clear();
  WriteSettings(Settings() + "[Account=Long]\nEmail=" + std::string(400, 'e') + "\n");
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 2u);
  EXPECT_EQ(Accounts[0].POPPass, std::string(255, 'p'));
  EXPECT_EQ(Accounts[1].Email, std::string(255, 'e'));
}

// A hand-edited section name longer than the dialog allows: the account
// keeps it, so that its marks and fields go back into that section and no
// second account appears.
TEST_F(UOptionsTest, AnOverLongAccountNameKeepsWritingToItsOwnSection) {
  // 303 characters, well above the 255 to which AddAccount cuts a name. Loading must not cut it: a
  // shortened name would point to a section that does not exist, and the next save would create it
  // beside the old one.
  const std::string name = std::string(300, 'L') + "ong";
  const std::string section = "Account=" + name;
  WriteSettings("[" + section + "]\nPOPHost=h\nX0=m0\nX1=m1\n");
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 1u);
  EXPECT_EQ(Accounts[0].AccountName, name);
  Accounts[0].ReadList.push_back("m2");
  SaveOptions();
  Accounts[0].POPHost = "other";
  SaveAccount(0);

  TIniFile ini(SettingsFile);
  // Gathers the account sections after both kinds of save; a second entry would mean that one of
  // them wrote under another name.
  std::vector<std::string> accounts;
  for (const auto& s : ini.ReadSections())
    if (s.rfind("Account=", 0) == 0) accounts.push_back(s);
  EXPECT_EQ(accounts, std::vector<std::string>{section});
  Accounts.clear();
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 1u);
  EXPECT_EQ(Accounts[0].AccountName, name);
  EXPECT_EQ(Accounts[0].POPHost, "other");
  EXPECT_EQ(Accounts[0].ReadList, (std::vector<std::string>{"m0", "m1", "m2"}));
  DeleteAccount(0);
  EXPECT_FALSE(TIniFile(SettingsFile).SectionExists(section));
}

// A closing bracket would end the section header early and a line break would split it in two. The
// refusal must come before the account joins the list, so both the list and the file's bytes are
// compared afterwards.
TEST_F(UOptionsTest, AccountNameThatCannotNameASectionIsRefusedBeforeAnyChange) {
  SaveOptions();
  const std::string before = Settings();
  for (const char* name : {"Bad]Name", "Line\nBreak"}) {
    EXPECT_THROW(AddAccount(MakeAccount(name), true), EIniFileError) << name;
  }
  EXPECT_TRUE(Accounts.empty());
  EXPECT_EQ(Settings(), before);
}

// The first equals sign ends a key, so ".a=b" would be written as ".a=b=1" and read back as the
// key ".a" with the value "b=1". The entry is left out without an error and the other one is still
// stored.
TEST_F(UOptionsTest, AttachmentExtensionThatCannotBeAKeyIsNotStored) {
  AppOptions.Attachments = {{".a=b", 1}, {".txt", 1}};
  SaveOptions();
  AppOptions.Attachments.clear();
  LoadOptions();
  ASSERT_EQ(AppOptions.Attachments.size(), 1u);
  EXPECT_EQ(AppOptions.Attachments[0].Extension, ".txt");
}

// The file cannot keep ".PDF" and ".pdf" apart: entries that agree are
// stored once under the first spelling (an old key of another spelling
// goes), entries that disagree not at all (what the file holds stays).
TEST_F(UOptionsTest, AttachmentSpellingsThatTheFileCannotTellApart) {
  // ".PDF" and ".pdf" both say 0, so they are stored once as ".PDF=0" and the old ".Pdf=1" goes.
  // ".Zip" and ".zip" disagree, so the file's ".ZIP=1" stays as it is, ahead of the newly written
  // keys.
  WriteSettings("[Attachments]\n.Pdf=1\n.ZIP=1\n");
  AppOptions.Attachments = {{".PDF", 0}, {".txt", 1}, {".pdf", 0}, {".Zip", 1}, {".zip", 0}};
  SaveOptions();
  TIniFile ini(SettingsFile);
  std::vector<std::string> stored;
  for (const auto& key : ini.ReadSection("Attachments"))
    stored.push_back(key + "=" + ini.ReadString("Attachments", key, ""));
  EXPECT_EQ(stored, (std::vector<std::string>{".ZIP=1", ".PDF=0", ".txt=1"}));
}

// Accounts are read in the order of the file, so Good is complete with its marks when the password
// of Bad fails. Neither Bad nor Later reaches the list.
TEST_F(UOptionsTest, PasswordThatIsNoCipherTextEndsTheLoadAtItsAccount) {
  AddAccount(MakeAccount("Good"), true);
  TIniFile ini(SettingsFile);
  ini.WriteString("Account=Good", "X0", "good-mark");
  ini.WriteString("Account=Bad", "POPPass", "abcde");
  ini.WriteString("Account=Bad", "X0", "bad-mark");
  ini.WriteString("Account=Later", "POPHost", "later");
  ini.WriteString("Bar", "Edge", "2");
  Accounts.clear();
  // 4 is neither the 2 in the file nor the default 5, so finding it unchanged proves that the Bar
  // section was not read at all.
  AppOptions.Edge = 4;
  try {
    LoadOptions();
    FAIL() << "LoadOptions must fail";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
  }
  EXPECT_FALSE(OptionsLoaded());
  ASSERT_EQ(Accounts.size(), 1u);
  EXPECT_EQ(Accounts[0].ReadList, (std::vector<std::string>{"good-mark"}));
  EXPECT_EQ(AppOptions.Edge, 4) << "the Bar section is read after the accounts";
  // No final save follows a failed load, so every read mark stays in the file.
  EXPECT_EQ(ini.ReadString("Account=Good", "X0", ""), "good-mark");
  EXPECT_EQ(ini.ReadString("Account=Bad", "X0", ""), "bad-mark");
}

TEST_F(UOptionsTest, DamagedFileLoadsWithoutFailure) {
  using namespace std::string_literals;
  // Lines end in a bare carriage return here. Of two sections or keys with the same name the first
  // counts: Interval is 7, and the Skin in the second Options section is ignored. The s suffix
  // keeps the NUL bytes in the literals, which would otherwise end there. The name of one mebibyte
  // is cut to 255 characters, and an Edge that holds a NUL is no number and gives 5.
  WriteSettings(
      "stray line before any section\r"
      "[Options]\rno equals sign here\rInterval=7\r"
      "[Options]\rInterval=9\rSkin=Second\r"
      "[Account=Home]\rPOPHost=a\0b\rPOPHost=duplicate\rName="s +
      std::string(1 << 20, 'n') + "\r[Bar]\rEdge=\0\r"s);
  LoadOptions();
  EXPECT_TRUE(OptionsLoaded());
  EXPECT_EQ(AppOptions.Interval, 7);
  EXPECT_EQ(AppOptions.Skin, "Default");
  ASSERT_EQ(Accounts.size(), 1u);
  EXPECT_EQ(Accounts[0].POPHost, "a\0b"s);
  EXPECT_EQ(Accounts[0].Name, std::string(255, 'n'));
  EXPECT_EQ(AppOptions.Edge, 5);
}

// A save must replace the settings completely or not at all, so the bytes are compared after the
// refusal, and once more after a load from the write-protected file.
TEST_F(UOptionsTest, RefusedSaveLeavesThePreviousFileWhole) {
  AddAccount(MakeAccount("Home"), true);
  Accounts[0].ReadList = {"a", "b"};
  SaveOptions();
  const std::string before = Settings();
  // The file loses its write permission but the folder keeps its own. Putting a new file in its
  // place would still be possible, so the refusal has to come from the permission of the file
  // itself.
  ASSERT_EQ(chmod(SettingsFile.c_str(), 0444), 0);
  Accounts[0].ReadList = {"c"};
  AppOptions.Interval = 99;
  try {
    SaveOptions();
    FAIL() << "the save must be refused";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + SettingsFile);
  }
  EXPECT_EQ(Settings(), before);
  // Loading still works; the read marks it cannot take out stay in the file.
  Accounts.clear();
  LoadOptions();
  EXPECT_TRUE(OptionsLoaded());
  EXPECT_EQ(Accounts[0].ReadList, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Settings(), before);
}

TEST_F(UOptionsTest, ModuleStartUpLoadsAndShutDownSaves) {
  // AppPath is not among the globals that the fixture resets, so the test puts the old value back
  // itself.
  const std::string savedAppPath = AppPath;
  AppPath = dir.path();
  WriteFileBytes(dir.file("norvane.ini"), "[Options]\nInterval=12\n[Account=Home]\nX0=m\n");
  UOptionsInitialization();
  EXPECT_EQ(SettingsFile, dir.file("norvane.ini"));
  EXPECT_TRUE(OptionsLoaded());
  EXPECT_EQ(AppOptions.Interval, 12);
  ASSERT_EQ(Accounts.size(), 1u);
  UOptionsFinalization();
  EXPECT_TRUE(SettingsFile.empty());
  EXPECT_TRUE(Accounts.empty());
  EXPECT_FALSE(OptionsLoaded());
  TIniFile ini(dir.file("norvane.ini"));
  EXPECT_EQ(ini.ReadString("Account=Home", "X0", ""), "m");
  // The file held no Skin key, so finding one shows that the shut-down really saved.
  EXPECT_EQ(ini.ReadString("Options", "Skin", ""), "Default");
  AppPath = savedAppPath;
}

// The password cannot be decoded, so the load stops and OptionsLoaded stays false. Shutting down
// must then leave the file byte for byte as it was, as a save would write the half-filled globals
// over it.
TEST_F(UOptionsTest, FailedStartUpIsReportedAndSkipsTheFinalSave) {
  const std::string savedAppPath = AppPath;
  AppPath = dir.path();
  const std::string bad = "[Account=Home]\nPOPPass=abc\nX0=m\n";
  WriteFileBytes(dir.file("norvane.ini"), bad);
  EXPECT_THROW(UOptionsInitialization(), Exception);
  EXPECT_FALSE(OptionsLoaded());
  UOptionsFinalization();
  EXPECT_EQ(ReadFileBytes(dir.file("norvane.ini")), bad);
  AppPath = savedAppPath;
}

// A settings file that is there but cannot be read stops the start-up (which
// shows the failure), and the run's end leaves it as it was instead of saving
// defaults over it.
struct UnreadableSettingsCase {
  const char* name;
  // Puts the unreadable thing at the path. It returns nothing because the ASSERT macros used in
  // the rows leave their function with a plain return.
  std::function<void(const std::string& path)> make;
  // The end of the expected message, after the path and a colon.
  std::string why;
  bool needsPermissions;  // root reads it all the same
};

// GoogleTest finds this by its name and argument type when it prints a parameter. Without it, a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const UnreadableSettingsCase& c, std::ostream* os) {
  *os << c.name;
}

// Not derived from UOptionsTest, so the test makes its own folder, resets AppOptions and restores
// AppPath by itself.
class UOptionsUnreadableTest : public ::testing::TestWithParam<UnreadableSettingsCase> {};

TEST_P(UOptionsUnreadableTest, StopsTheStartUpAndStaysAsItIs) {
  if (GetParam().needsPermissions && geteuid() == 0)
    GTEST_SKIP() << "root reads files without read permission";
  TempDir dir;
  const std::string savedAppPath = AppPath;
  AppPath = dir.path();
  const std::string path = dir.file("norvane.ini");
  GetParam().make(path);
  struct stat before {};
  // lstat describes a link itself and not its target, which matters for the row that links to a
  // device.
  ASSERT_EQ(lstat(path.c_str(), &before), 0);
  AppOptions = TOptions();
  try {
    UOptionsInitialization();
    ADD_FAILURE() << "the start-up must fail";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to read " + path + ": " + GetParam().why);
  }
  EXPECT_FALSE(OptionsLoaded());
  // Interval is 0 after the reset and would be 5 if the load had got as far as giving defaults.
  EXPECT_EQ(AppOptions.Interval, 0) << "nothing was read";
  UOptionsFinalization();
  struct stat after {};
  ASSERT_EQ(lstat(path.c_str(), &after), 0);
  // A file put in place of the old one would have another inode, and one written in place another
  // modification time, so these comparisons notice both ways of saving.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  AppPath = savedAppPath;
}

// Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so both must
// be recognised by their kind before anything is read, also through a link. Mode 0200 leaves a
// regular file that its owner can write but not read; it is the one row that means nothing when
// run as root.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UOptionsUnreadableTest,
    ::testing::Values(
        UnreadableSettingsCase{
            "Folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
            std::strerror(EISDIR), false},
        UnreadableSettingsCase{
            "Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
            "it is not a regular file", false},
        UnreadableSettingsCase{
            "LinkToDevice",
            [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
            "it is not a regular file", false},
        UnreadableSettingsCase{"NoReadPermission",
                               [](const std::string& path) {
                                 WriteFileBytes(path, "[Options]\nInterval=12\n");
                                 ASSERT_EQ(chmod(path.c_str(), 0200), 0);
                               },
                               std::strerror(EACCES), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The leftover with six characters after the name's last dot is deleted at start-up. The one
// ending in "keep" looks similar but does not fit that form, so it must stay. The cut-off
// Interval=1 in the leftover must not be taken for the real setting either.
TEST_F(UOptionsTest, StartUpRemovesWhatInterruptedSavesLeft) {
  const std::string savedAppPath = AppPath;
  AppPath = dir.path();
  WriteFileBytes(dir.file("norvane.ini"), "[Options]\nInterval=12\n");
  WriteFileBytes(dir.file(".norvane.ini.q7Rk2Z"), "[Options]\nInterval=1");
  WriteFileBytes(dir.file(".norvane.ini.keep"), "not a temporary file of ours");
  UOptionsInitialization();
  EXPECT_EQ(AppOptions.Interval, 12);
  struct stat st {};
  EXPECT_NE(stat(dir.file(".norvane.ini.q7Rk2Z").c_str(), &st), 0);
  EXPECT_EQ(stat(dir.file(".norvane.ini.keep").c_str(), &st), 0);
  UOptionsFinalization();
  AppPath = savedAppPath;
}

TEST_F(UOptionsTest, SettingsLinkedElsewhereAreLoadedAndSavedThroughTheLink) {
  ASSERT_EQ(mkdir(dir.file("dotfiles").c_str(), 0700), 0);
  // A relative target is resolved from the folder that holds the link. At this point the link
  // leads to a file that does not exist, in a folder that does.
  ASSERT_EQ(symlink("dotfiles/norvane.ini", SettingsFile.c_str()), 0);
  // Not there yet: a first start.
  LoadOptions();
  EXPECT_TRUE(OptionsLoaded());
  AppOptions.Interval = 7;
  SaveOptions();
  struct stat st {};
  // Looks at the link itself: a save that put a new file in its place would leave a regular file
  // here and nothing in the linked folder.
  ASSERT_EQ(lstat(SettingsFile.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  TIniFile target(dir.file("dotfiles/norvane.ini"));
  EXPECT_EQ(target.ReadInteger("Options", "Interval", 0), 7);
  AppOptions = TOptions();
  LoadOptions();
  EXPECT_EQ(AppOptions.Interval, 7);
}

// Unlike a link to a file that is not there yet, which loads as a first start, a link into a
// folder that does not exist raises, and the options do not count as loaded.
TEST_F(UOptionsTest, LinkIntoAMissingFolderStopsTheLoad) {
  ASSERT_EQ(symlink("gone/norvane.ini", SettingsFile.c_str()), 0);
  EXPECT_THROW(LoadOptions(), EIniFileError);
  EXPECT_FALSE(OptionsLoaded());
}

}  // namespace
