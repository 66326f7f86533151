/*
 * Edits one mail account in controls that hold the values until the caller copies them out. The
 * constructor builds the form with a new account's start values, FormCreate fills the colour list,
 * and SetAccount, which needs that list, then loads an existing account and locks the name field.
 * Whether that field is enabled is afterwards the one sign of a new account, read by FormShow,
 * GetAccount and CheckFields. OK closes the dialog only when CheckFields finds no fault, and the
 * caller then fetches the values with GetAccount. In the colour box, entry i stands for
 * AccountColors[i] and the last entry for FCustomColor.
 */
#include "windows/FAccount.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QValidator>

#include "platform/Dialogs.h"
#include "platform/IniFiles.h"
#include "platform/Shell.h"
#include "windows/DialogPlacement.h"

namespace {

constexpr char DialogCaption[] = "Account Settings";
// The No-spam field's start value, the same placeholder the settings file
// falls back to.
constexpr char NoSpamPlaceholder[] = "nospam@example.com";
constexpr int DefaultPOPPort = 110;
constexpr int DefaultSMTPPort = 25;
constexpr int MinPort = 1;
constexpr int MaxPort = 65535;
constexpr TColor LeftPanelColor = 0x202020;
constexpr int LeftPanelWidth = 96;
constexpr int FieldSpacing = 8;
constexpr int GroupMargin = 8;

// Fields hold bytes shown one byte per character, so a character beyond
// Latin-1 could not be stored as typed: it is not taken.
class TLatin1Validator : public QValidator {
 public:
  using QValidator::QValidator;
  // Invalid makes the line edit refuse the change, where Intermediate would let the character
  // stay. "é" (0xE9) is taken, "€" (0x20AC) is not, and one such character refuses a whole paste.
  State validate(QString& input, int&) const override {
    for (const QChar c : input)
      if (c.unicode() > 0xFF) return Invalid;
    return Acceptable;
  }
};

class TColorItemDelegate : public QStyledItemDelegate {
 public:
  // The box is also the delegate's parent, so the delegate is deleted with it and FBox does not
  // outlive its target.
  explicit TColorItemDelegate(TColorComboBox* box) : QStyledItemDelegate(box), FBox(box) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!FBox->OnDrawItem) return QStyledItemDelegate::paint(painter, option, index);
    FBox->OnDrawItem(*painter, index.row(), option.rect,
                     option.state.testFlag(QStyle::State_Selected));
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The 24 extra pixels are the indent that cmbColorDrawItem leaves for the swatch before the
    // text.
    return {QStyledItemDelegate::sizeHint(option, index).width() + 24, FBox->ItemHeight()};
  }

 private:
  TColorComboBox* FBox;
};

// The blanks around a group's caption pad it where it interrupts the frame;
// here the caption stands above the frame, where they only misalign it.
QString GroupCaption(const char* caption) {
  return QString::fromLatin1(caption).trimmed();
}

// Covers DEL and the range 0x80 to 0x9F besides the codes below 0x20. The unsigned parameter
// matters: as a signed char, 0xE9 ("é") would be -23 and count as a control character.
bool IsControl(unsigned char c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string WithoutBlanks(const std::string& s) {
  // b and e close in on the text from both ends: "  Work " ends with b = 2 and e = 6, which gives
  // "Work". A text of blanks alone ends with b equal to e and gives the empty text; blanks inside
  // a name stay.
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The fields limit the characters typed; this limits the bytes that are stored.
std::string Cut(std::string s) {
  if (s.size() > AccountTextLength) s.resize(AccountTextLength);
  return s;
}

std::string TextOf(const QLineEdit* edit) {
  return Cut(FromScreenText(edit->text()));
}

// The picture of the left panel: a letter, drawn here.
QPixmap AccountPicture() {
  QPixmap picture(64, 64);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel offsets put the one-pixel outline on whole pixels, so that antialiasing does
  // not blur it over two.
  const QRectF body(6.5, 16.5, 51, 34);
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
  p.setBrush(QColor(0xEE, 0xEE, 0xEA));
  p.drawRoundedRect(body, 3, 3);
  QPainterPath flap;
  flap.moveTo(body.left() + 1, body.top() + 1);
  flap.lineTo(body.center().x(), body.top() + 20);
  flap.lineTo(body.right() - 1, body.top() + 1);
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(flap);
  p.drawLine(QPointF(body.left() + 2, body.bottom() - 2),
             QPointF(body.left() + 19, body.top() + 16));
  p.drawLine(QPointF(body.right() - 2, body.bottom() - 2),
             QPointF(body.right() - 19, body.top() + 16));
  // A ticker strip under the letter.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3A, 0x7B, 0xD5));
  p.drawRoundedRect(QRectF(6, 55, 52, 5), 2, 2);
  return picture;
}

}  // namespace

// Reports the first fault found, testing for an empty name, then its characters, then the other
// accounts. The name becomes a section name in the settings file, where brackets and "=" are part
// of the syntax. With an account "Work" present, "work" is refused too, and the message quotes the
// existing spelling.
std::string AccountNameFault(const std::string& Name, const std::vector<TAccount>& Existing) {
  if (Name.empty()) return "Please enter a name for the account.";
  for (const char c : Name)
    if (c == '[' || c == ']' || c == '=' || IsControl(static_cast<unsigned char>(c)))
      return "An account name cannot contain \"[\", \"]\", \"=\" or control characters.";
  for (const auto& other : Existing)
    if (SameIniName(other.AccountName, Name))
      return "There is already an account named \"" + other.AccountName +
             "\". Please choose another name.";
  return {};
}

TColorComboBox::TColorComboBox(QWidget* parent) : QComboBox(parent) {
  setItemDelegate(new TColorItemDelegate(this));
}

int TColorComboBox::ItemHeight() const {
  // A font 12 pixels high gives the minimum of 16, one 17 pixels high gives 19.
  return std::max(16, fontMetrics().height() + 2);
}

void TColorComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Text and icon are emptied so that the style draws the bare box; the selected item is drawn by
  // OnDrawItem below.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  if (!OnDrawItem || currentIndex() < 0) return;
  // The area inside the frame and beside the arrow. Clipping to it keeps the handler from painting
  // over either.
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  painter.save();
  painter.setClipRect(field);
  OnDrawItem(painter, currentIndex(), field, hasFocus());
  painter.restore();
}

TfrmAccount::TfrmAccount(QWidget* owner) : TForm("frmAccount", owner) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  SetCaption(DialogCaption);

  // One validator serves all the text fields, since it keeps no state; the dialog owns it.
  auto* latin1 = new TLatin1Validator(this);
  const auto edit = [&](const char* name) {
    auto* e = Control<QLineEdit>(name);
    e->setMaxLength(static_cast<int>(AccountTextLength));
    e->setValidator(latin1);
    e->setMinimumWidth(200);
    return e;
  };
  const auto port = [&](const char* name, int start) {
    auto* s = Control<QSpinBox>(name);
    s->setRange(MinPort, MaxPort);
    s->setValue(start);
    s->setAlignment(Qt::AlignRight);
    s->setMinimumWidth(QFontMetrics(font()).horizontalAdvance("0000000") + 24);
    return s;
  };
  const auto label = [&](const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setTextFormat(Qt::PlainText);
    // Besides giving the field a keyboard target, the buddy marks this as a field label for the
    // width measurement below, which must pass over imgAccount.
    l->setBuddy(buddy);
    return l;
  };

  pnlLeft = Control<QWidget>("pnlLeft");
  pnlLeft->setFixedWidth(LeftPanelWidth);
  pnlLeft->setAutoFillBackground(true);
  QPalette dark = pnlLeft->palette();
  dark.setColor(QPalette::Window, ColorToQColor(LeftPanelColor));
  pnlLeft->setPalette(dark);
  imgAccount = Control<QLabel>("imgAccount");
  imgAccount->setPixmap(AccountPicture());
  imgAccount->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto* leftLayout = new QVBoxLayout(pnlLeft);
  leftLayout->setContentsMargins(0, 16, 0, 0);
  leftLayout->addWidget(imgAccount);
  leftLayout->addStretch();

  txtAccount = edit("txtAccount");
  txtName = edit("txtName");
  txtEmail = edit("txtEmail");
  txtNoSpam = edit("txtNoSpam");
  txtNoSpam->setText(QString::fromLatin1(NoSpamPlaceholder));
  cmbColor = Control<TColorComboBox>("cmbColor");
  // The 17 colours and "Custom..." make 18 entries, so the list opens without scrolling.
  cmbColor->setMaxVisibleItems(18);
  chkActive =
      Control<QCheckBox>("chkActive", QString::fromLatin1("&Include account in synchronization"));
  chkActive->setChecked(true);

  gbPOP = Control<QGroupBox>("gbPOP", GroupCaption("POP3 (incoming mail) "));
  txtPOPHost = edit("txtPOPHost");
  sePOPPort = port("sePOPPort", DefaultPOPPort);
  chkRequireTLS = Control<QCheckBox>(
      "chkRequireTLS", QString::fromLatin1("Send the password only over an &encrypted connection"));
  chkRequireTLS->setChecked(true);
  txtPOPUser = edit("txtPOPUser");
  txtPOPPass = edit("txtPOPPass");
  txtPOPPass->setEchoMode(QLineEdit::Password);
  chkSecure = Control<QCheckBox>("chkSecure",
                                 QString::fromLatin1("&Secure POP (unsupported by most servers)"));

  gbSMTP = Control<QGroupBox>("gbSMTP", GroupCaption(" SMTP (outgoing mail) "));
  txtSMTPHost = edit("txtSMTPHost");
  seSMTPPort = port("seSMTPPort", DefaultSMTPPort);

  cmdOK = Control<QPushButton>("cmdOK", QString::fromLatin1("&OK"));
  cmdCancel = Control<QPushButton>("cmdCancel", QString::fromLatin1("&Cancel"));
  // Enter presses the focused button, else OK (FormKeyDown).
  cmdOK->setAutoDefault(true);
  cmdCancel->setAutoDefault(true);

  // Layout: the dark panel at the left, the fields at the right.
  auto* fields = new QGridLayout;
  fields->setColumnStretch(1, 1);
  int row = 0;
  // The first pair spells out its type because the fields are of different classes; the braces
  // after it are converted to that type.
  for (auto [text, field] : {std::pair<const char*, QWidget*>{"Account name:", txtAccount},
                             {"Name:", txtName},
                             {"Email:", txtEmail},
                             {"No-spam:", txtNoSpam},
                             {"Text color:", cmbColor}}) {
    fields->addWidget(label(text, field), row, 0);
    fields->addWidget(field, row, 1);
    ++row;
  }
  fields->addWidget(chkActive, row, 1);

  auto* pop = new QGridLayout(gbPOP);
  pop->setColumnStretch(1, 1);
  pop->addWidget(label("Host:", txtPOPHost), 0, 0);
  pop->addWidget(txtPOPHost, 0, 1);
  pop->addWidget(label("Port:", sePOPPort), 0, 2);
  pop->addWidget(sePOPPort, 0, 3);
  // Under the host and port, which decide whether the connection is
  // encrypted.
  pop->addWidget(chkRequireTLS, 1, 1, 1, 3);
  pop->addWidget(label("Username:", txtPOPUser), 2, 0);
  pop->addWidget(txtPOPUser, 2, 1, 1, 3);
  pop->addWidget(label("Password:", txtPOPPass), 3, 0);
  pop->addWidget(txtPOPPass, 3, 1, 1, 3);
  pop->addWidget(chkSecure, 4, 1, 1, 3);

  auto* smtp = new QGridLayout(gbSMTP);
  smtp->setColumnStretch(1, 1);
  smtp->addWidget(label("Host:", txtSMTPHost), 0, 0);
  smtp->addWidget(txtSMTPHost, 0, 1);
  smtp->addWidget(label("Port:", seSMTPPort), 0, 2);
  smtp->addWidget(seSMTPPort, 0, 3);

  // The group captions are bold, their contents not. The weight is set
  // explicitly on both, or the children would inherit the caption's.
  QFont bold = font();
  bold.setBold(true);
  QFont normal = font();
  normal.setBold(false);
  // This has to follow the layouts above: the labels were created as children of the dialog and
  // became children of the group only when its grid took them in. Run earlier, the loop would miss
  // them.
  for (QGroupBox* group : {gbPOP, gbSMTP}) {
    group->setFont(bold);
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->setFont(normal);
  }

  // The fields inside the groups start where the fields above them start.
  int labelWidth = 0;
  // The search goes into the groups as well, so the widest label of the whole dialog sets the
  // width.
  for (QLabel* l : findChildren<QLabel*>())
    if (l->buddy()) labelWidth = std::max(labelWidth, l->sizeHint().width());
  for (QGridLayout* grid : {fields, pop, smtp}) grid->setHorizontalSpacing(FieldSpacing);
  fields->setColumnMinimumWidth(0, labelWidth);
  for (auto [group, grid] : {std::pair{gbPOP, pop}, std::pair{gbSMTP, smtp}}) {
    grid->setContentsMargins(GroupMargin, GroupMargin, GroupMargin, GroupMargin);
    // A group's grid starts further right by the group's own margin and GroupMargin, so its label
    // column is narrower by as much. With a label width of 80 and a group margin of 1, the column
    // starts at 9 and is 71 wide, ending at 80 like the one above.
    grid->setColumnMinimumWidth(0, labelWidth - group->contentsMargins().left() - GroupMargin);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);

  auto* right = new QVBoxLayout;
  right->setContentsMargins(12, 12, 12, 12);
  right->addLayout(fields);
  right->addWidget(gbPOP);
  right->addWidget(gbSMTP);
  right->addStretch();
  right->addSpacing(4);
  right->addLayout(buttons);

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(pnlLeft);
  root->addLayout(right);
  // Single border: the window keeps the size its contents ask for.
  root->setSizeConstraint(QLayout::SetFixedSize);

  // Sets the Tab order explicitly, following the layout from top to bottom. A new control needs
  // its place here as well as in the layout.
  QWidget* const order[] = {txtAccount,    txtName,    txtEmail,   txtNoSpam,
                            cmbColor,      chkActive,  txtPOPHost, sePOPPort,
                            chkRequireTLS, txtPOPUser, txtPOPPass, chkSecure,
                            txtSMTPHost,   seSMTPPort, cmdOK,      cmdCancel};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  OnCreate = [this](QObject* Sender) { FormCreate(Sender); };
  OnShow = [this](QObject* Sender) { FormShow(Sender); };
  OnKeyDown = [this](QObject* Sender, int& Key, TShiftState Shift) {
    FormKeyDown(Sender, Key, Shift);
  };
  cmbColor->OnDrawItem = [this](QPainter& Canvas, int Index, const QRect& Rect, bool Selected) {
    Fire(cmbColor, [&] { cmbColorDrawItem(Canvas, Index, Rect, Selected); });
  };
  // activated comes only from the user's choice, not from setCurrentIndex, so SetColor does not
  // open the colour dialog. It also comes when the selected entry is chosen again, which lets the
  // user change a custom colour.
  Bind(cmbColor, &QComboBox::activated, &TfrmAccount::cmbColorChange);
  Bind(cmdOK, &QPushButton::clicked, &TfrmAccount::cmdOKClick);
  Bind(cmdCancel, &QPushButton::clicked, &TfrmAccount::cmdCancelClick);
}

void TfrmAccount::FormCreate(QObject*) {
  cmbColor->clear();
  cmbColor->addItem(QStringLiteral("Skin Default"));
  // Starts at 1 because entry 0, clNone, was added above as "Skin Default". The "cl" prefix is cut
  // off, so "clBlack" shows as "Black". The order must stay that of AccountColors, as SetColor and
  // GetColor use the index for both.
  for (std::size_t i = 1; i < AccountColors.size(); ++i)
    cmbColor->addItem(QString::fromStdString(ColorToString(AccountColors[i]).substr(2)));
  cmbColor->addItem(QStringLiteral("Custom..."));
  cmbColor->setCurrentIndex(0);
}

// A disabled field cannot take the focus, so editing an existing account starts in the field after
// the locked name.
void TfrmAccount::FormShow(QObject*) {
  CentreOverOwner(this);
  (txtAccount->isEnabled() ? txtAccount : txtName)->setFocus();
}

void TfrmAccount::FormKeyDown(QObject*, int& Key, TShiftState) {
  ClickOkOrCancel(Key, cmdOK, cmdCancel);
}

void TfrmAccount::SetColor(TColor Color) {
  for (std::size_t i = 0; i < AccountColors.size(); ++i) {
    // The test against count() refuses entries that the box does not hold, as before FormCreate
    // has filled it.
    if (AccountColors[i] == Color && static_cast<int>(i) < cmbColor->count()) {
      cmbColor->setCurrentIndex(static_cast<int>(i));
      return;
    }
  }
  // A colour outside the table is kept here and the last entry, index 17, selected. A colour from
  // the table leaves the custom colour as it was.
  FCustomColor = Color;
  cmbColor->setCurrentIndex(cmbColor->count() - 1);
  // When "Custom..." was already selected the index does not change, so the new swatch needs a
  // repaint of its own.
  cmbColor->update();
}

TColor TfrmAccount::GetColor() const {
  const int index = cmbColor->currentIndex();
  // Index 16 (clWhite) is the last one answered from the table. Index 17, "Custom...", and -1, no
  // selection, both fall through to the custom colour.
  if (index >= 0 && index < cmbColor->count() - 1 && index < static_cast<int>(AccountColors.size()))
    return AccountColors[static_cast<std::size_t>(index)];
  return FCustomColor;
}

void TfrmAccount::cmbColorChange(QObject*) {
  // Only "Custom..." opens the colour dialog; for the other entries the index itself is the
  // choice.
  if (cmbColor->currentIndex() != cmbColor->count() - 1) return;
  // The dialog opens on the custom colour; a cancelled dialog leaves it.
  QColor color = ColorToQColor(FCustomColor);
  if (!color.isValid()) color = Qt::black;
  if (Desktop().ChooseColor(this, color)) FCustomColor = QColorToColor(color);
  cmbColor->update();
}

void TfrmAccount::cmbColorDrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected) {
  // An index outside the list has no text or colour to draw.
  if (Index < 0 || Index >= cmbColor->count()) return;
  const QPalette& palette = cmbColor->palette();
  Canvas.save();
  Canvas.setRenderHint(QPainter::Antialiasing, false);
  Canvas.fillRect(Rect, ColorToQColor(Selected ? clHighlight : clWindow, palette));
  const bool custom = Index == cmbColor->count() - 1;
  const TColor swatch = custom || Index >= static_cast<int>(AccountColors.size())
                            ? FCustomColor
                            : AccountColors[static_cast<std::size_t>(Index)];
  // An entry whose colour converts to no valid QColor gets no swatch, but its text keeps the same
  // indent as the others.
  if (const QColor color = ColorToQColor(swatch, palette); color.isValid()) {
    // 20 pixels wide, one pixel inside the item at the top, left and bottom.
    Canvas.setPen(Qt::black);
    Canvas.setBrush(color);
    // A one-pixel outline makes drawRect cover one pixel more than the size given: 19 gives 20
    // columns, and in an item 18 pixels high 15 gives 16 rows, leaving one free above and below.
    Canvas.drawRect(Rect.left() + 1, Rect.top() + 1, 19, Rect.height() - 3);
  }
  // One pixel of margin, 20 of swatch and 3 of gap make the 24.
  const QRect text = Rect.adjusted(24, 0, 0, 0);
  Canvas.setFont(cmbColor->font());
  Canvas.setPen(ColorToQColor(Selected ? clHighlightText : clWindowText, palette));
  // In a box narrower than the indent the text width would be negative, hence the lower bound of
  // 0.
  const QString shown =
      QFontMetrics(cmbColor->font())
          .elidedText(cmbColor->itemText(Index), Qt::ElideRight, std::max(0, text.width()));
  Canvas.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  Canvas.restore();
}

void TfrmAccount::SetAccount(const TAccount& Account) {
  txtAccount->setText(ScreenText(Account.AccountName));
  txtName->setText(ScreenText(Account.Name));
  txtEmail->setText(ScreenText(Account.Email));
  txtNoSpam->setText(ScreenText(Account.NoSpam));
  txtPOPHost->setText(ScreenText(Account.POPHost));
  txtPOPUser->setText(ScreenText(Account.POPUser));
  txtPOPPass->setText(ScreenText(Account.POPPass));
  txtSMTPHost->setText(ScreenText(Account.SMTPHost));
  const auto showPort = [](QSpinBox* field, int32_t port, int start) {
    // Without this test the spin box would clamp the number: port 0 would show as 1 and 70000 as
    // 65535. Both show the start value instead, and GetAccount stores that value if OK is pressed.
    field->setValue(port >= MinPort && port <= MaxPort ? port : start);
  };
  showPort(sePOPPort, Account.POPPort, DefaultPOPPort);
  showPort(seSMTPPort, Account.SMTPPort, DefaultSMTPPort);
  chkSecure->setChecked(Account.Secure);
  // Kept so that GetAccount can tell whether the user changed the box.
  FShownRequireTLS = Account.RequireTLS;
  chkRequireTLS->setChecked(Account.RequireTLS);
  chkActive->setChecked(Account.Active);
  SetColor(static_cast<TColor>(Account.Color));
  // This does more than grey the field: it tells GetAccount to leave the name alone and
  // CheckFields not to test it.
  txtAccount->setEnabled(false);
  QPalette face = txtAccount->palette();
  // The locked field takes its colours from the Disabled group; the other two are set alike so
  // that its look does not depend on the state.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    face.setColor(group, QPalette::Base, ColorToQColor(clBtnFace));
  txtAccount->setPalette(face);
}

void TfrmAccount::GetAccount(TAccount& Account) const {
  // Trimmed and cut exactly as in CheckFields, so the name that was checked is the name that is
  // stored.
  if (txtAccount->isEnabled()) Account.AccountName = WithoutBlanks(TextOf(txtAccount));
  Account.Name = TextOf(txtName);
  Account.Email = TextOf(txtEmail);
  Account.NoSpam = TextOf(txtNoSpam);
  Account.POPHost = TextOf(txtPOPHost);
  Account.POPPort = sePOPPort->value();
  Account.POPUser = TextOf(txtPOPUser);
  Account.POPPass = TextOf(txtPOPPass);
  Account.SMTPHost = TextOf(txtSMTPHost);
  Account.SMTPPort = seSMTPPort->value();
  Account.Secure = chkSecure->isChecked();
  const bool requireTLS = chkRequireTLS->isChecked();
  // Only the final state counts, so ticking the box and unticking it again is no change. If the
  // box showed true and the account's value became false while the dialog was open, an untouched
  // box leaves it false.
  if (txtAccount->isEnabled() || requireTLS != FShownRequireTLS) {
    Account.RequireTLS = requireTLS;
    Account.RequireTLSPending = false;
  }
  Account.Color = static_cast<int32_t>(GetColor());
  Account.Active = chkActive->isChecked();
}

// Field is set only together with a message, so the caller may use it only when the result is not
// empty. An existing account skips the name test, in which it would find itself in Accounts as a
// duplicate.
std::string TfrmAccount::CheckFields(QWidget*& Field) const {
  if (txtAccount->isEnabled()) {
    const std::string fault = AccountNameFault(WithoutBlanks(TextOf(txtAccount)), Accounts);
    if (!fault.empty()) {
      Field = txtAccount;
      return fault;
    }
  }
  // Tests the text as it stands in the field, which may be empty or half typed; value() returns a
  // number in any case and would not show that.
  if (!sePOPPort->hasAcceptableInput()) {
    Field = sePOPPort;
    return "The POP3 port must be a number from 1 to 65535.";
  }
  if (!seSMTPPort->hasAcceptableInput()) {
    Field = seSMTPPort;
    return "The SMTP port must be a number from 1 to 65535.";
  }
  return {};
}

void TfrmAccount::cmdOKClick(QObject*) {
  QWidget* field = nullptr;
  const std::string fault = CheckFields(field);
  if (fault.empty()) return SetModalResult(mrOk);
  MessageBox(this, fault, DialogCaption, MB_OK | MB_ICONWARNING);
  // The focus moves after the message box has closed, and the content is selected so that typing
  // replaces it. The field is a line edit or a spin box, so one of the two casts below applies.
  field->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
  if (auto* spin = qobject_cast<QSpinBox*>(field)) spin->selectAll();
}

// The caller's account stays unchanged, because the dialog writes to it only in GetAccount.
void TfrmAccount::cmdCancelClick(QObject*) {
  SetModalResult(mrCancel);
}
