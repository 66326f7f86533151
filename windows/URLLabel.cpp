/*
 * Turns a text label into a link by swapping fonts on hover and opening a URL on a left click.
 * Enter and leave events move fonts between three stored copies: the one shown, the hover one and
 * the one saved for the return. A press arms the label and a release inside it runs Click, which
 * calls the handler first and then passes the URL to the desktop if its scheme and parts qualify.
 */
#include "windows/URLLabel.h"

#include <QApplication>
#include <QByteArray>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <exception>

#include "platform/Application.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "resources/CustomHand.xpm"

namespace {

// "The platform's default font": on this desktop, the font and text colour
// every widget starts with.
TFont DesktopFont() {
  const QFont font = QApplication::font();
  TFont result;
  result.Name = font.family().toStdString();
  // pointSize() is -1 when the font was sized in pixels, so 9 stands in.
  result.Size = font.pointSize() > 0 ? font.pointSize() : 9;
  result.Color = clWindowText;
  if (font.bold()) result.Include(TFontStyle::fsBold);
  if (font.italic()) result.Include(TFontStyle::fsItalic);
  if (font.underline()) result.Include(TFontStyle::fsUnderline);
  return result;
}

QUrl ParsedLink(const std::string& url) {
  // Strict parsing makes a malformed address invalid instead of repairing it: a stray "%zz" fails
  // here.
  return QUrl::fromEncoded(QByteArray(url.data(), static_cast<qsizetype>(url.size())),
                           QUrl::StrictMode);
}

}  // namespace

bool IsOpenableLink(const std::string& url) {
  const QUrl link = ParsedLink(url);
  if (!link.isValid()) return false;
  const QString scheme = link.scheme().toLower();
  if (scheme == "http" || scheme == "https") return !link.host().isEmpty();
  return scheme == "mailto" && !link.path().isEmpty();
}

TURLLabel::TURLLabel(QWidget* owner) : QLabel(owner) {
  setTextFormat(Qt::PlainText);
  setCursor(ScreenCursor(crHandPoint));
  FHoverFont = DesktopFont();
  FNormalFont = FHoverFont;
  FFont = FHoverFont;
  ShowFont();
}

std::string TURLLabel::Caption() const {
  return FromScreenText(text());
}

void TURLLabel::SetCaption(const std::string& caption) {
  setText(ScreenText(caption));
}

void TURLLabel::SetFont(const TFont& font) {
  FFont = font;
  ShowFont();
}

void TURLLabel::SetFontHover(const TFont& font) {
  // FontHover() returns a reference to this very field, so a caller may hand it straight back.
  if (&font == &FHoverFont) return;
  FHoverFont = font;
}

void TURLLabel::SetURL(const std::string& url) {
  if (url != FURL) FURL = url;
}

void TURLLabel::ShowFont() {
  setFont(FFont.ToQFont());
  QPalette palette = this->palette();
  // A font without a colour of its own keeps the desktop's text colour.
  const QColor color = ColorToQColor(FFont.Color);
  palette.setColor(QPalette::WindowText,
                   color.isValid() ? color : QApplication::palette().color(QPalette::WindowText));
  setPalette(palette);
}

void TURLLabel::Click() {
  if (OnClick) {
    // OnClick may close the window that owns the label.
    const QPointer<TURLLabel> alive(this);
    try {
      OnClick(this);
    } catch (const std::exception& e) {
      if (Application) Application->HandleException(this, e);
      return;
    }
    // The pointer turns null once the label is destroyed; going on would read FURL from freed
    // memory. FURL is read only after the handler, so a URL it sets is the one opened.
    if (!alive) return;
  }
  if (FURL.empty() || !IsOpenableLink(FURL)) return;
  Desktop().OpenUrl(ParsedLink(FURL));
}

void TURLLabel::MouseEnter() {
  // A second enter without a leave would save the hover font as the normal one, and leaving could
  // no longer restore it.
  if (!isEnabled() || FHovering) return;
  FHovering = true;
  // The program's hand may have been installed after the label was made.
  setCursor(ScreenCursor(crHandPoint));
  FNormalFont = FFont;
  FFont = FHoverFont;
  ShowFont();
}

void TURLLabel::MouseLeave() {
  if (!isEnabled() || !FHovering) return;
  FHovering = false;
  FFont = FNormalFont;
  ShowFont();
}

void TURLLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  MouseEnter();
}

void TURLLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  MouseLeave();
}

void TURLLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FPressed = true;
  QLabel::mousePressEvent(event);
}

void TURLLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !FPressed) return;
  // Cleared before Click, which may destroy the label; no member is touched afterwards.
  FPressed = false;
  // A press that is dragged off the label and released elsewhere is no click.
  if (rect().contains(event->position().toPoint())) Click();
}

void URLLabelInitialization() {
  // QPixmap needs a live QApplication, so call this after creating it.
  SetScreenCursor(crHandPoint, QCursor(QPixmap(CustomHand_xpm), CustomHandHotX, CustomHandHotY));
}

void URLLabelFinalization() {}
