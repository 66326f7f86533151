// Links in the reader: what a click on an address of the body opens (through
// the recorder, never the real desktop), and the whois look-up behind the
// "Source:" link.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mail/UOptions.h"
#include "tests/support/RecordingDesktop.h"
#include "windows/FRead.h"
#include "windows/TextView.h"

namespace {

// --- Clicks in the body --------------------------------------------------------------------

class BodyLinkTest : public ::testing::Test {
 protected:
  // The form is sized and shown so that the body is laid out and byte positions can be turned into
  // points to click.
  void SetUp() override {
    AppOptions = TOptions();
    form = NewForm<TfrmRead>();
    form->resize(700, 500);
    form->show();
  }

  // The blank line ends the headers, so the body starts with the given string and offsets into
  // that string serve as offsets into the view.
  void LoadBody(const std::string& body) {
    std::istringstream stream("Subject: links\r\n\r\n" + body + "\r\n");
    form->LoadMessage(stream);
  }

  // A click on the character at byte Pos of the body.
  void ClickAt(std::size_t pos) {
    // The click is shifted two pixels right and half a row down, to land inside the character
    // instead of on its edge.
    TTextView* view = form->rtfBody;
    const QPoint at = view->PointOf(pos) + QPoint(2, view->RowHeight() / 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  // Declared before the form and so destroyed after it, which keeps the recorder in place for the
  // form's whole life.
  DesktopGuard desktop;
  std::unique_ptr<TfrmRead> form;
};

TEST_F(BodyLinkTest, OnlyWebAndMailLinksOpen) {
  struct Row {
    const char* Body;
    const char* Word;  // where the click goes
    const char* Opened;
  };
  const Row rows[] = {
      {"Visit http://www.example.com/page now", "http", "http://www.example.com/page"},
      {"Secure: https://example.org/a?b=c", "https", "https://example.org/a?b=c"},
      {"Mail mailto:info@example.net today", "mailto", "mailto:info@example.net"},
      {"Write to info@example.net today", "info", "mailto:info@example.net"},
      {"Or www.example.com/x", "www", "http://www.example.com/x"},
      {"Open file:///etc/passwd", "file", nullptr},
      {"Share smb://server/share", "smb", nullptr},
      {"Run javascript:alert(document.cookie)", "javascript", nullptr},
      {"Launch custom-app://do?it=1", "custom", nullptr},
      {"Local /home/user/secret.txt", "/home", nullptr},
      {"Drive C:\\Windows\\cmd.exe", "C:", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Body);
    // One recorder serves all rows, so earlier requests are dropped before each click.
    desktop->Requests.clear();
    LoadBody(row.Body);
    const std::size_t pos = std::string(row.Body).find(row.Word);
    ASSERT_NE(pos, std::string::npos);
    // Clicks the second character of the word: in the first row "http" starts at 6, so the click
    // goes to 7.
    ClickAt(pos + 1);
    if (row.Opened) {
      ASSERT_EQ(desktop->Requests.size(), 1u);
      EXPECT_EQ(desktop->Requests[0].Kind, "url");
      EXPECT_EQ(desktop->Requests[0].Target, row.Opened);
    } else {
      EXPECT_TRUE(desktop->Requests.empty());
    }
  }
}

TEST_F(BodyLinkTest, AClickBesideALinkOrADragOverItOpensNothing) {
  LoadBody("plain words then http://example.com/x");
  ClickAt(2);
  EXPECT_TRUE(desktop->Requests.empty());
  // A press on the link dragged away selects instead.
  TTextView* view = form->rtfBody;
  // The prefix is 17 bytes long, so the link starts at 17 and the press lands at 18, inside it.
  const std::size_t start = std::string("plain words then ").size();
  const QPoint from = view->PointOf(start + 1) + QPoint(1, view->RowHeight() / 2);
  const QPoint to = view->PointOf(2) + QPoint(1, view->RowHeight() / 2);
  QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
  // The move is built by hand to carry the left button as held down, which makes it a drag. Its
  // own button is NoButton, as Qt expects for move events.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view->viewport(), &move);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_TRUE(desktop->Requests.empty());
  // The drag ran from 18 back to 2, so some text must be selected.
  EXPECT_GT(view->SelLength(), 0u);
}

TEST_F(BodyLinkTest, TheHandlerItselfRefusesAnythingButWebAndMail) {
  // Calling the handler directly skips the view's link detection, so the scheme check has to be in
  // the handler too.
  for (const char* url : {"file:///etc/passwd", "smb://server/share", "javascript:alert(1)",
                          "/etc/passwd", "custom:x", ""})
    form->rtfBodyURLClick(form->rtfBody, url);
  EXPECT_TRUE(desktop->Requests.empty());
  form->rtfBodyURLClick(form->rtfBody, "https://example.com/");
  // Nothing was cleared in between, so a count of one covers the refused addresses as well as the
  // accepted one.
  EXPECT_EQ(desktop->Requests.size(), 1u);
}

TEST_F(BodyLinkTest, TheCursorIsAHandOverALink) {
  LoadBody("text http://example.com/ text");
  TTextView* view = form->rtfBody;
  // "text " takes five bytes, so position 6 is inside the link and position 1 is in the plain
  // word.
  const QPoint onLink = view->PointOf(6) + QPoint(1, view->RowHeight() / 2);
  const QPoint onText = view->PointOf(1) + QPoint(1, view->RowHeight() / 2);
  QTest::mouseMove(view->viewport(), onLink);
  EXPECT_NE(view->viewport()->cursor().shape(), Qt::IBeamCursor);
  QTest::mouseMove(view->viewport(), onText);
  EXPECT_EQ(view->viewport()->cursor().shape(), Qt::IBeamCursor);
}

// --- The whois look-up ------------------------------------------------------------------------

TEST(WhoisLookupTest, BuildsAnEncodedQueryForAnAddressOnly) {
  const std::string base = std::string("http://") + WhoisProxyHost + "/cgi-bin/proxy.cgi?query=";
  struct Row {
    const char* Address;
    std::string URL;
  };
  // The colons of an IPv6 address are encoded as %3A, and a leading "IPv6:" is dropped. The whole
  // string must be an address: a trailing space, a missing octet, an octet above 255 or an added
  // parameter each give an empty URL.
  const Row rows[] = {
      {"192.0.2.7", base + "192.0.2.7&targetnic=auto"},
      {"2001:db8::1", base + "2001%3Adb8%3A%3A1&targetnic=auto"},
      {"IPv6:2001:db8::1", base + "2001%3Adb8%3A%3A1&targetnic=auto"},
      {"(unknown)", ""},
      {"", ""},
      {"mail.example.com", ""},
      {"1.2.3.4&targetnic=evil", ""},
      {"1.2.3.4 ", ""},
      {"1.2.3", ""},
      {"256.1.1.1", ""},
      {"1.2.3.4/../../x", ""},
      {"IPv6:", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Address);
    EXPECT_EQ(WhoisLookupURL(row.Address), row.URL);
  }
  EXPECT_EQ(WhoisLookupURL(std::string("1.2.3.4\0x", 9)), "");
}

}  // namespace
