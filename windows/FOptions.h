// The options dialog: the general settings on four pages (General, Skins,
// Accounts, Warnings), applied to the running bar and saved; its Accounts
// page adds, edits and removes mail accounts through the account dialog.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/Graphics.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

// The scroll-speed slider: position 1 (slow) to 10 (fast), each step 950 ms
// faster than the one before. A stored time between two positions shows at
// the lower one; times beyond either end show at that end.
int ScrollSpeedPosition(std::int32_t ScrollSpeed);
std::int32_t ScrollSpeedOfPosition(int Position);

// The size limit shown in kilobytes (truncated) and stored in bytes. The
// field stops at MaxSizeKilobytes, the most kilobytes whose byte count
// still fits MaxSize.
inline constexpr int MaxSizeKilobytes = 2097151;
int KilobytesOfMaxSize(std::int32_t MaxSize);
std::int32_t MaxSizeOfKilobytes(int Kilobytes);

// The button borders the preview insets its pieces and text by, from the
// skin's [Button] section (defaults 12, 12, 5, 8).
struct TPreviewBorders {
  int Left = 12;
  int Right = 12;
  int Top = 5;
  int Bottom = 8;
};

// Draws the preview of a skin into Preview, which becomes Width pixels wide
// and as high as Button: the left third of MenuButton, then two sample
// buttons side by side in the rest of the width, each the left third of
// Button stretched by tiling its middle strip, with the text "Preview" in
// Font and TextColor. What does not fit is left out: borders wider than the
// button's third, a middle strip of no width, a slot narrower than its
// borders. Pixels no piece covers are transparent.
void DrawSkinPreview(QImage& Preview, int Width, const QImage& MenuButton, const QImage& Button,
                     const TPreviewBorders& Borders, const QFont& Font, const QColor& TextColor);

// The 16 x 16 picture of an account's colour in the accounts list: filled
// with Color and framed in black. An account without a colour of its own
// (clNone, the skin's colour) gets the frame alone.
QImage AccountColorImage(TColor Color);

// The dialog. The bar's Options command opens it:
//   auto dlg = NewForm<TfrmOptions>();
//   dlg->ShowModal();
// and frees it when ShowModal returns. It is a top-level window with a
// taskbar entry of its own. It applies its settings to frmMain when that
// exists (timers, auto-hide, skin and bar height, size limit, menus, items).
//
// OK and Apply copy the controls into AppOptions, apply them to the bar and
// save them (SaveOptions); OK then closes. A highlighted skin other than
// AppOptions.Skin is loaded whole or not at all: when it fails, the error is
// shown, the bar keeps its skin, height and dock, AppOptions.Skin keeps the
// old name, the list highlights the skin in use again and the dialog stays
// open; everything else is applied and saved all the same.
//
// Account changes are written to the settings file at once; Cancel undoes
// nothing that Apply or the Accounts page did. Failures to write the
// settings file raise out of the handlers to the application's box.
class TfrmOptions : public TForm {
  Q_OBJECT

 public:
  explicit TfrmOptions(QWidget* owner = nullptr);

  QTabWidget* pcOptions;
  QWidget* tsGeneral;
  QWidget* tsSkins;
  QWidget* tsAccounts;
  QWidget* tsWarnings;

  // General.
  QCheckBox* chkInterval;
  QSpinBox* seMinutes;
  QCheckBox* chkSound;
  // Shows the sound file's path (FileNameText); the path itself is kept as
  // bytes beside it.
  QLineEdit* txtSound;
  QPushButton* cmdSound;
  QPushButton* cmdPreview;
  QCheckBox* chkScroll;
  QSpinBox* seScroll;
  QSlider* tbScrollSpeed;
  QCheckBox* chkAutoHide;

  // Skins.
  QListWidget* lstSkins;
  QSpinBox* seButtonWidth;
  QFrame* pnlPreview;
  QLabel* imgPreview;
  QLabel* imgWindow;

  // Accounts: row i shows Accounts[i] with image i of ilsAccounts.
  QTreeWidget* lvAccounts;
  std::vector<QImage> ilsAccounts;
  QPushButton* cmdAccAdd;
  QPushButton* cmdAccEdit;
  QPushButton* cmdAccRemove;

  // Warnings.
  QCheckBox* chkDelete;
  QCheckBox* chkMaxWarning;
  QSpinBox* seMaxSize;
  QSpinBox* seMaxLines;
  QCheckBox* chkMaxAsk;
  QCheckBox* chkHTML;

  QPushButton* cmdOK;
  QPushButton* cmdApply;
  QPushButton* cmdCancel;

  // The picture of the highlighted skin that imgPreview shows; as wide as
  // pnlPreview's client area.
  const QImage& Preview() const { return FPreview.Image; }

  // The form's handlers.
  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  // OK and Apply (Sender tells which).
  void cmdOKClick(QObject* Sender);
  void cmdCancelClick(QObject* Sender);
  void chkSoundClick(QObject* Sender);
  void cmdSoundClick(QObject* Sender);
  void cmdPreviewClick(QObject* Sender);
  void chkMaxWarningClick(QObject* Sender);
  // Draws the preview of the highlighted skin. Raises EInvalidGraphic when
  // the skin lacks a bitmap the preview needs; the preview then keeps its
  // picture.
  void lstSkinsClick(QObject* Sender);
  void cmdAccAddClick(QObject* Sender);
  void cmdAccEditClick(QObject* Sender);
  void cmdAccRemoveClick(QObject* Sender);
  // Enter edits the highlighted account, Del removes it (any modifiers).
  void lvAccountsKeyDown(QObject* Sender, int& Key, TShiftState Shift);

 private:
  void FillAccounts();
  void SetAccountRow(int Index);
  // The index of the account the highlighted row shows, or -1.
  int HighlightedAccount() const;
  // The name of the highlighted skin; false when none is highlighted.
  bool HighlightedSkin(std::string& Name) const;
  // Highlights Name in lstSkins (none when it is not listed), which draws
  // its preview; the quiet form draws nothing.
  void HighlightSkin(const std::string& Name);
  void HighlightSkinQuietly(const std::string& Name);
  // Loads Name into the bar's skin and sets the bar's height; false, with
  // the error shown and nothing changed, when it cannot be loaded.
  bool ApplySkin(const std::string& Name);

  // Shows Path in txtSound and keeps it for SoundFile.
  void SetSoundFile(const std::string& Path);

  TBitmap FPreview;
  int FPreviewWidth = 0;
  // The sound file that txtSound shows, as its bytes.
  std::string FSoundFile;
};
