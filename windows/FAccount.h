// The account dialog: the fields of one mail account, opened by the options
// dialog for its Add and Edit commands.
#pragma once

#include <QComboBox>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "mail/UOptions.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The colours the colour box offers, "Skin Default" (clNone) first; the box
// adds "Custom..." after them.
inline constexpr std::array<TColor, 17> AccountColors = {
    clNone,   clBlack, clMaroon, clGreen,  clOlive, clNavy,    clPurple, clTeal, clGray,
    clSilver, clRed,   clLime,   clYellow, clBlue,  clFuchsia, clAqua,   clWhite};

// A drop-down list whose items its owner draws, in the list and in the
// closed box alike, through OnDrawItem.
class TColorComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TColorComboBox(QWidget* parent);

  // Draws item Index into Rect; Selected for the highlighted item (and for
  // the closed box while it has the focus).
  std::function<void(QPainter& Canvas, int Index, const QRect& Rect, bool Selected)> OnDrawItem;

  // The height of an item in the list: 16 pixels, or more when the font
  // needs it.
  int ItemHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// What is wrong with Name as the name of a new account beside Existing: an
// empty text when nothing is, else the message for the user. Refused: an
// empty name, "[", "]", "=", a control character, and a name that another
// account has, without regard to case (as the settings file compares
// section names). Name is taken as it will be stored.
std::string AccountNameFault(const std::string& Name, const std::vector<TAccount>& Existing);

// The dialog. Create it with NewForm<TfrmAccount>(owner) and free it before
// its owner (a std::unique_ptr in the calling handler does). It starts as a
// new account: start values in every field and the colour "Skin Default".
//
// Add:   auto dlg = NewForm<TfrmAccount>(this);
//        if (dlg->ShowModal() != mrOk) return;
//        TAccount account;
//        dlg->GetAccount(account);
//        AddAccount(account, true);
// Edit:  dlg->SetAccount(Accounts[i]);  // the name is then locked
//        if (dlg->ShowModal() != mrOk) return;
//        // i looked up again: the modal loop ran other events
//        dlg->GetAccount(Accounts[i]);  // the lists and the name stay
//        SaveAccount(i);
//
// OK closes the dialog only when the fields can be stored: a new account's
// name must pass AccountNameFault against Accounts as they are at that
// moment, and both ports must be numbers from 1 to 65535. Otherwise a
// message box owned by the dialog says what is wrong, the field gets the
// focus and the dialog stays open.
class TfrmAccount : public TForm {
  Q_OBJECT

 public:
  explicit TfrmAccount(QWidget* owner = nullptr);

  QWidget* pnlLeft;
  QLabel* imgAccount;
  QLineEdit* txtAccount;
  QLineEdit* txtName;
  QLineEdit* txtEmail;
  QLineEdit* txtNoSpam;
  TColorComboBox* cmbColor;
  QCheckBox* chkActive;
  QGroupBox* gbPOP;
  QLineEdit* txtPOPHost;
  QSpinBox* sePOPPort;
  // The account's RequireTLS; ticked for a new account.
  QCheckBox* chkRequireTLS;
  QLineEdit* txtPOPUser;
  QLineEdit* txtPOPPass;
  QCheckBox* chkSecure;
  QGroupBox* gbSMTP;
  QLineEdit* txtSMTPHost;
  QSpinBox* seSMTPPort;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;

  // Selects the first entry of AccountColors equal to Color, else makes
  // Color the custom colour and selects "Custom...".
  void SetColor(TColor Color);
  // The colour of the selected entry; for "Custom..." the custom colour
  // (black until one is chosen or set).
  TColor GetColor() const;
  // The colour "Custom..." stands for.
  TColor CustomColor() const { return FCustomColor; }

  // Fills every field from Account and selects its colour, for editing an
  // account that exists: its name keys its section in the settings file, so
  // the name field is locked (disabled, in the button face colour). A port
  // outside 1..65535 shows the field's start value.
  void SetAccount(const TAccount& Account);
  // Copies the fields into Account: the name (without surrounding blanks)
  // only while the name field is unlocked, the colour by GetColor, texts of
  // at most AccountTextLength characters. Its read and mail lists are not
  // touched. For an account being edited, RequireTLS is taken only when the
  // box was changed from what SetAccount showed, which also ends a pending
  // RequireTLS; otherwise it stays as the account has it (a pending one
  // may have been learned meanwhile).
  void GetAccount(TAccount& Account) const;

  // The form's handlers.
  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  void cmbColorChange(QObject* Sender);
  void cmbColorDrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected);
  void cmdOKClick(QObject* Sender);
  void cmdCancelClick(QObject* Sender);

 private:
  // The message for a field that cannot be stored, with the field to fix;
  // an empty text when all can.
  std::string CheckFields(QWidget*& Field) const;

  TColor FCustomColor = clBlack;
  // What SetAccount showed in chkRequireTLS.
  bool FShownRequireTLS = true;
};
