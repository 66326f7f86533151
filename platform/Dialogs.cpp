/*
 * Turns a word of style flags into a modal QMessageBox and the pressed button back into a result
 * number. Both MessageBox() overloads pack their arguments into a request for ShowBox(), which
 * passes it to the installed answerer or else decodes the flags and runs the box. The list from
 * ButtonsOf() settles which buttons are added, which one is the default and how a press maps to a
 * result.
 */
#include "platform/Dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace {

TMessageBoxAnswerer& Answerer() {
  static TMessageBoxAnswerer answerer;
  return answerer;
}

struct ButtonChoice {
  QMessageBox::StandardButton Button;
  int Result;
};

// The order counts, since DefaultIndex() picks by position. A low digit without a case gives a
// lone OK, so the list is never empty.
std::vector<ButtonChoice> ButtonsOf(unsigned flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    default:
      return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Bits 8 to 11 hold the position, counted from 0: 0x124 gives 1, which among Yes and No is No. A
// position past the last button falls back to 0, so the result can index the list.
std::size_t DefaultIndex(unsigned flags, std::size_t count) {
  const std::size_t wanted = (flags & 0xF00) >> 8;
  return wanted < count ? wanted : 0;
}

int ShowBox(const TMessageBoxRequest& request) {
  if (Answerer()) return Answerer()(request);

  const unsigned flags = request.Flags;
  QMessageBox box(IconOf(flags), QString::fromLatin1(request.Caption), request.Shown,
                  QMessageBox::NoButton, request.Owner);
  // Texts carry subjects, names and server replies: never read them as markup.
  box.setTextFormat(Qt::PlainText);
  const auto buttons = ButtonsOf(flags);
  for (const auto& choice : buttons) box.addButton(choice.Button);
  // Has to follow the addButton() calls, because Qt looks the default up among the buttons already
  // in the box.
  box.setDefaultButton(buttons[DefaultIndex(flags, buttons.size())].Button);
  // Escape means Cancel where there is one, else the only button; a Yes/No
  // box cannot be escaped, as on the system these flags come from.
  if ((flags & 0xF) == MB_OK) box.setEscapeButton(QMessageBox::Ok);
  if (flags & MB_SETFOREGROUND) {
    // Set before show(), as changing a window flag hides a window that is already visible.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
  }
  box.exec();
  // Without a clicked button this is NoButton, which matches no entry of the list.
  const auto pressed = box.standardButton(box.clickedButton());
  for (const auto& choice : buttons)
    if (choice.Button == pressed) return choice.Result;
  // Closed by the window manager: the answer of Escape.
  for (const auto& choice : buttons)
    if (choice.Result == IDCANCEL) return IDCANCEL;
  return buttons.size() == 1 ? IDOK : IDNO;
}

}  // namespace

int DefaultButton(unsigned flags) {
  const auto buttons = ButtonsOf(flags);
  return buttons[DefaultIndex(flags, buttons.size())].Result;
}

TMessageBoxAnswerer SetMessageBoxAnswerer(TMessageBoxAnswerer answerer) {
  return std::exchange(Answerer(), std::move(answerer));
}

int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
               unsigned flags) {
  return ShowBox({owner, text, caption, flags, QString::fromLatin1(text)});
}

int MessageBox(QWidget* owner, const QString& text, const std::string& caption, unsigned flags) {
  return ShowBox({owner, text.toUtf8().toStdString(), caption, flags, text});
}
