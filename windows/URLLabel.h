// Link labels and the program's own hand cursor.
#pragma once

#include <QLabel>

#include <functional>
#include <string>

#include "platform/Graphics.h"

// A label that behaves as a link: the hand cursor, a hover font while the
// mouse is over it, and a click that opens its URL with the desktop's
// handler (Desktop().OpenUrl). Owned by its parent widget, as any control.
class TURLLabel : public QLabel {
  Q_OBJECT

 public:
  // Shows the hand-point cursor; the font and the hover font both start as
  // the desktop's default font in the window text colour, and the label is
  // not hovering.
  explicit TURLLabel(QWidget* owner = nullptr);

  // The caption is plain text: markup and "&" show as typed.
  std::string Caption() const;
  void SetCaption(const std::string& caption);

  // The font the label shows now (the hover font while hovering).
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& font);
  // The font shown while the mouse is over the label.
  const TFont& FontHover() const { return FHoverFont; }
  void SetFontHover(const TFont& font);

  // What a click opens: a web address (http, https) or a mail address
  // (mailto). Anything else (a local path, file:, another scheme) opens
  // nothing, since the label is only a link.
  const std::string& URL() const { return FURL; }
  void SetURL(const std::string& url);

  bool Hovering() const { return FHovering; }

  // Runs before the link opens; an exception it raises goes to the
  // application's handler and the link is not opened.
  std::function<void(QObject* Sender)> OnClick;

  // The label's click, as a release of the left button over it runs it:
  // OnClick, then the link. A failure to open is not reported.
  virtual void Click();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void MouseEnter();
  void MouseLeave();
  void ShowFont();

  TFont FHoverFont;
  TFont FNormalFont;
  TFont FFont;
  bool FHovering = false;
  bool FPressed = false;
  std::string FURL;
};

// Whether a label may open url: a well-formed http or https address with a
// host, or a mailto address.
bool IsOpenableLink(const std::string& url);

// The hot spot of the hand cursor: the tip of its finger.
constexpr int CustomHandHotX = 5;
constexpr int CustomHandHotY = 0;

// Module start-up: installs the program's hand cursor (the resource
// CUSTOMHAND) in place of the system's under crHandPoint, for the rest of the
// run.
void URLLabelInitialization();
// Module shut-down: nothing; the installed cursor stays.
void URLLabelFinalization();
