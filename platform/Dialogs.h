// Message boxes: a caption, a text, an icon and a set of buttons; the call
// returns the button that was pressed.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

// Style flags, combined with "or". Their values are those of the system the
// settings and the texts come from, so a style such as $10010 reads the same.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_SETFOREGROUND = 0x10000,
};

// The button a box returns.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct TMessageBoxRequest {
  QWidget* Owner;  // nullptr: no owner window
  // The text as given: bytes, or the UTF-8 form of a text given for the
  // screen.
  std::string Text;
  std::string Caption;
  unsigned Flags;
  // The text as the box shows it.
  QString Shown;
};

// Shows a box and waits for the answer. Owner may be nullptr. Texts are
// bytes and reach the screen as Latin-1. While an answerer is installed it
// answers instead and nothing is shown.
int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags);
// The same with a text made for the screen already (one that names a file
// by FileNameText).
int MessageBox(QWidget* owner, const QString& text, const std::string& caption, unsigned flags);
// A literal text is bytes.
inline int MessageBox(QWidget* owner, const char* text, const std::string& caption,
                      unsigned flags) {
  return MessageBox(owner, std::string(text), caption, flags);
}

// Answers boxes in place of a person (tests, scripted runs). An empty
// function restores the real boxes. Returns the answerer it replaces.
using TMessageBoxAnswerer = std::function<int(const TMessageBoxRequest&)>;
TMessageBoxAnswerer SetMessageBoxAnswerer(TMessageBoxAnswerer answerer);

// The button a person gets by pressing Enter in the box of these flags.
int DefaultButton(unsigned flags);
