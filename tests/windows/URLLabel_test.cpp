/*
 * Checks a label that acts as a link: its hand cursor, its click, its hover font and its caption.
 * The fixture builds an application, a desktop whose recorded requests can be read back, and one
 * visible label. A click runs OnClick first and then asks the desktop to open the URL, so the
 * tests compare the recorded requests with what the handler saw. Hovering is driven by events sent
 * straight to the label. Tests that need another order of creation or a label of their own build
 * these pieces themselves.
 */
#include "windows/URLLabel.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QPixmap>
#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/SysUtils.h"
#include "tests/support/RecordingDesktop.h"

namespace {

// sendEvent delivers at once, so the label has reacted by the time this returns, wherever the real
// pointer is.
void Enter(QWidget* w) {
  QEnterEvent event(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &event);
}

void Leave(QWidget* w) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(w, &event);
}

// This font and RedBold differ in both colour and style, so a test can tell from either one which
// font is showing.
TFont BlueUnderlined() {
  TFont font;
  font.Name = "DejaVu Sans";
  font.Size = 9;
  font.Color = clBlue;
  font.Include(TFontStyle::fsUnderline);
  return font;
}

// The styles are cleared first, or the underline copied from the blue font would stay beside the
// bold.
TFont RedBold() {
  TFont font = BlueUnderlined();
  font.Color = clRed;
  font.ClearStyle();
  font.Include(TFontStyle::fsBold);
  return font;
}

// The member order is needed: a widget must not exist without its application, and members are
// destroyed in reverse, so the label goes first and the application last. The size of 120 by 20
// puts a click at (5, 5) inside the label and a release at x = 500 outside it.
class URLLabelTest : public ::testing::Test {
 protected:
  URLLabelTest() {
    label.SetCaption("192.0.2.7");
    label.resize(120, 20);
    label.show();
  }

  // The colour the widget really draws with, as opposed to Font().Color, which is only the stored
  // setting.
  QColor Shown() const { return label.palette().color(QPalette::WindowText); }

  TApplication app;
  DesktopGuard desktop;
  TURLLabel label;
};

}  // namespace

// Does without the fixture because the fixture's label would exist before URLLabelInitialization()
// has installed the cursor.
TEST(URLLabel, StartUpInstallsTheProgramsOwnHandCursor) {
  TApplication app;
  URLLabelInitialization();
  const QCursor hand = ScreenCursor(crHandPoint);
  EXPECT_EQ(hand.shape(), Qt::BitmapCursor);
  EXPECT_EQ(hand.hotSpot(), QPoint(CustomHandHotX, CustomHandHotY));
  const QImage picture = hand.pixmap().toImage();
  ASSERT_FALSE(picture.isNull());
  // Transparent around the hand, white inside, black at the fingertip.
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
  EXPECT_EQ(picture.pixelColor(CustomHandHotX, 0), QColor(Qt::black));
  EXPECT_EQ(picture.pixelColor(8, 12), QColor(Qt::white));
  URLLabelFinalization();
  EXPECT_EQ(ScreenCursor(crHandPoint).shape(), Qt::BitmapCursor);

  // Every link label shows it.
  TURLLabel label;
  EXPECT_EQ(label.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(label.cursor().hotSpot(), QPoint(CustomHandHotX, CustomHandHotY));
}

// With both fonts equal, hovering changes nothing visible until a hover font is set.
TEST_F(URLLabelTest, StartsWithTheDesktopsFontAndNoLink) {
  EXPECT_EQ(label.Font(), label.FontHover());
  EXPECT_EQ(label.Font().Color, clWindowText);
  EXPECT_EQ(label.font().family(), QApplication::font().family());
  EXPECT_EQ(Shown(), QApplication::palette().color(QPalette::WindowText));
  EXPECT_FALSE(label.Hovering());
  EXPECT_TRUE(label.URL().empty());
}

TEST_F(URLLabelTest, AClickWithoutAURLRunsOnClickOnly) {
  int clicks = 0;
  label.OnClick = [&](QObject* Sender) {
    EXPECT_EQ(Sender, &label);
    ++clicks;
  };
  QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(desktop->Requests.empty());
}

TEST_F(URLLabelTest, AClickRunsOnClickThenOpensTheLink) {
  const std::string url =
      "http://whois.example.org/cgi-bin/proxy.cgi?query=192.0.2.7&targetnic=auto";
  label.SetURL(url);
  // 99 stands for "handler not run". Reading 0 afterwards proves both that OnClick ran and that
  // nothing had been requested by then.
  std::size_t requestsDuringOnClick = 99;
  label.OnClick = [&](QObject*) { requestsDuringOnClick = desktop->Requests.size(); };
  QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(requestsDuringOnClick, 0u);
  ASSERT_EQ(desktop->Requests.size(), 1u);
  EXPECT_EQ(desktop->Requests[0].Kind, "url");
  EXPECT_EQ(desktop->Requests[0].Target, url);
  // A right click or a press released away from the label is no click.
  QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(5, 5));
  QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(500, 5));
  EXPECT_EQ(desktop->Requests.size(), 1u);
  // A failure to open is not reported.
  desktop->Succeeds = false;
  // The request is still recorded, hence 2, and Click() returns normally although the desktop
  // reports failure.
  label.Click();
  EXPECT_EQ(desktop->Requests.size(), 2u);
}

TEST_F(URLLabelTest, AnExceptionInOnClickIsReportedAndOpensNothing) {
  label.SetURL("https://www.example.org/");
  std::string seen;
  // The exception does not leave Click(). It reaches the application's handler with the label as
  // sender, and the link is then not opened.
  app.OnException = [&](QObject* Sender, const std::exception& E) {
    EXPECT_EQ(Sender, &label);
    seen = E.what();
  };
  label.OnClick = [](QObject*) { throw Exception("no"); };
  label.Click();
  EXPECT_EQ(seen, "no");
  EXPECT_TRUE(desktop->Requests.empty());
}

// The handler destroys the label in the middle of its own click, so Click() must not touch any
// member once OnClick has returned, not even to read the URL. That is why no request is expected
// although a URL is set. The handler frees the label, so the test does not delete it.
TEST(URLLabelClick, OnClickMayFreeTheLabel) {
  TApplication app;
  DesktopGuard desktop;
  auto* label = new TURLLabel;
  label->SetURL("https://www.example.org/");
  label->OnClick = [label](QObject*) { delete label; };
  label->Click();
  EXPECT_TRUE(desktop->Requests.empty());
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct LinkCase {
  const char* name;
  const char* url;
  bool opens;
};

class URLLabelLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(URLLabelLink, OpensWebAndMailLinksOnly) {
  TApplication app;
  DesktopGuard desktop;
  TURLLabel label;
  label.SetURL(GetParam().url);
  label.Click();
  // The predicate and the click are held to the same flag, so the two cannot drift apart. The file
  // and program lists must stay empty too, or a refused link could still be opened by another
  // route.
  EXPECT_EQ(IsOpenableLink(GetParam().url), GetParam().opens);
  EXPECT_EQ(desktop->Of("url").size(), GetParam().opens ? 1u : 0u);
  EXPECT_TRUE(desktop->Of("file").empty());
  EXPECT_TRUE(desktop->Of("program").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Links, URLLabelLink,
    ::testing::Values(LinkCase{"Http", "http://www.example.org/", true},
                      LinkCase{"HttpsWithQuery", "https://example.org/a?b=c%20d&e=f", true},
                      LinkCase{"UpperCaseScheme", "HTTPS://example.org/", true},
                      LinkCase{"Mailto", "mailto:someone@example.org", true},
                      LinkCase{"File", "file:///etc/passwd", false},
                      LinkCase{"LocalPath", "/usr/bin/xterm", false},
                      LinkCase{"Smb", "smb://server/share", false},
                      LinkCase{"Javascript", "javascript:alert(1)", false},
                      LinkCase{"CustomScheme", "x-handler:run", false},
                      LinkCase{"NoHost", "http:///path", false},
                      LinkCase{"Blank", "http://exa mple.org/", false},
                      LinkCase{"EmptyMailto", "mailto:", false}),
    [](const auto& info) { return std::string(info.param.name); });

// While the mouse is over the label, Font() itself returns the hover font. The normal one is kept
// aside and put back on leaving.
TEST_F(URLLabelTest, TheHoverFontShowsWhileTheMouseIsOver) {
  label.SetFont(BlueUnderlined());
  label.SetFontHover(RedBold());
  EXPECT_EQ(Shown(), QColor(Qt::blue));
  EXPECT_TRUE(label.font().underline());

  Enter(&label);
  EXPECT_TRUE(label.Hovering());
  EXPECT_EQ(label.Font(), RedBold());
  EXPECT_EQ(Shown(), QColor(Qt::red));
  EXPECT_TRUE(label.font().bold());
  EXPECT_FALSE(label.font().underline());
  // A second enter keeps the saved font.
  Enter(&label);
  // One leave undoes two enters. Had the second enter saved the font again, it would have saved
  // the red one, and blue would not come back.
  Leave(&label);
  EXPECT_FALSE(label.Hovering());
  EXPECT_EQ(label.Font(), BlueUnderlined());
  EXPECT_EQ(Shown(), QColor(Qt::blue));
}

TEST_F(URLLabelTest, AFontSetWhileHoveringIsLostWhenTheMouseLeaves) {
  label.SetFont(BlueUnderlined());
  label.SetFontHover(RedBold());
  Enter(&label);
  TFont green = BlueUnderlined();
  green.Color = clGreen;
  label.SetFont(green);
  // clGreen is the half-bright green (0, 128, 0), not Qt::green, which is (0, 255, 0).
  EXPECT_EQ(Shown(), QColor(0, 128, 0));
  Leave(&label);
  // Leaving restores the font saved on entry, which overwrites the green one set in between.
  EXPECT_EQ(label.Font(), BlueUnderlined());
}

TEST_F(URLLabelTest, ADisabledLabelNeitherHoversNorChangesWhenLeft) {
  label.SetFont(BlueUnderlined());
  label.SetFontHover(RedBold());
  label.setEnabled(false);
  Enter(&label);
  EXPECT_FALSE(label.Hovering());
  EXPECT_EQ(label.Font(), BlueUnderlined());
  Leave(&label);
  EXPECT_EQ(label.Font(), BlueUnderlined());

  // Disabled while hovering: the hover font stays until it is left enabled.
  label.setEnabled(true);
  Enter(&label);
  label.setEnabled(false);
  Leave(&label);
  // A disabled label ignores the leave, so the hovering state and the saved font both survive
  // until a leave arrives with the label enabled again.
  EXPECT_TRUE(label.Hovering());
  EXPECT_EQ(label.Font(), RedBold());
  label.setEnabled(true);
  Leave(&label);
  EXPECT_FALSE(label.Hovering());
  EXPECT_EQ(label.Font(), BlueUnderlined());
}

TEST_F(URLLabelTest, TheCaptionIsPlainText) {
  // \xE9 is a single Latin-1 byte. Caption() has to return the bytes as given, while the Qt text
  // holds one character for each byte.
  const std::string caption = "<b>192.0.2.7</b> & \xE9";
  label.SetCaption(caption);
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.Caption(), caption);
  EXPECT_EQ(label.text(), QString::fromLatin1(caption.data(), caption.size()));
}
