// The message reader: its form, the loading of messages from our own sample
// messages (body choice, header fields, priority bar, caption, attachment
// items, the source link), the tool bar's states and the commands that need
// no bar.
#include "windows/FRead.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail/Base64.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "tests/support/RecordingDesktop.h"
#include "windows/FAbout.h"
#include "windows/URLLabel.h"

namespace {

// Reads in binary mode, so the CR LF pairs the body checks rely on reach the reader as they stand
// in the sample. EXPECT_TRUE does not stop the test: a name that cannot be opened is reported with
// its name, and an empty string goes on to the caller.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(NV_TEST_DATA_DIR) + "/reader/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A message of header lines and body lines, CR LF after each.
std::string Message(const std::vector<std::string>& lines) {
  // An empty string in the list becomes the blank line that ends the header. {"Subject: s", "",
  // "x"} gives "Subject: s", CR LF, CR LF, "x", CR LF, so everything before the first empty entry
  // is header and the rest is body.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A message over the size from which the reader parses beside the window
// loop: a text part of Lines numbered lines and a Base64 attachment of
// AttachmentBytes bytes.
std::string LargeMessage(const std::string& Subject, int Lines, std::size_t AttachmentBytes) {
  // The size comes mostly from the attachment: Base64 turns 3 bytes into 4 characters, so 1 << 20
  // bytes become 1,398,104 characters before the line ends are added. Tests that need the parse
  // beside the window loop depend on that total.
  std::string text =
      "From: \"Ann\" <ann@example.org>\r\nTo: bob@example.com\r\nSubject: " + Subject +
      "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain\r\n\r\n";
  for (int i = 0; i < Lines; ++i) text += "line " + std::to_string(i) + " of the body\r\n";
  text +=
      "--b1\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  std::string bytes(AttachmentBytes, '\0');
  // Adding i / 251 keeps the data from repeating every 256 bytes, as i * 7 alone would once cut to
  // 8 bits. For i = 251 the sum is 1757 + 1 = 1758, stored as the byte 222.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  const std::string encoded = Base64Encode(bytes);
  // Lines of 76 characters are the longest MIME allows for Base64. substr cuts the last piece to
  // what is left, so the length need not be a multiple of 76.
  for (std::size_t at = 0; at < encoded.size(); at += 76) text += encoded.substr(at, 76) + "\r\n";
  return text + "--b1--\r\n";
}

// A stream whose reading fails after Good bytes, as a cache file on a disk
// that gives up would.
// Equal but for the rounding of a round trip through a pixmap.
bool SameImage(const QImage& a, const QImage& b) {
  // Sizes are compared first, since the loops below take their bounds from the first image alone
  // and would read outside a smaller second one.
  if (a.size() != b.size()) return false;
  // Both images go to one format, so that a difference in how they are stored does not count as a
  // difference in colour.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      // Each channel runs from 0 to 255 and may differ by up to 3: 200 against 203 still matches,
      // 200 against 204 does not. Alpha is held to the same limit, so a lost transparency is
      // noticed.
      if (std::abs(qRed(p) - qRed(q)) > 3 || std::abs(qGreen(p) - qGreen(q)) > 3 ||
          std::abs(qBlue(p) - qBlue(q)) > 3 || std::abs(qAlpha(p) - qAlpha(q)) > 3)
        return false;
    }
  return true;
}

// Hands its text out in small windows and throws from underflow once the limit is reached. A
// std::istream catches such an exception and only sets badbit, unless its exception mask asks for
// badbit to be thrown, so a test that expects the runtime_error also checks that the reader does
// not take a failed read for the end of the message.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(std::string text, std::size_t good) : FText(std::move(text)), FGood(good) {
    // All three pointers start at the first byte, which makes the get area empty. Even the first
    // read therefore goes through underflow and meets the limit check.
    setg(FText.data(), FText.data(), FText.data());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The end of the current window is also the offset of the next byte to hand out, so no
    // separate counter is kept. With a limit of 700, ten windows of 64 bytes reach 640, the
    // eleventh holds the remaining 60, and the next call throws.
    const std::size_t at = static_cast<std::size_t>(egptr() - FText.data());
    if (at >= FGood) throw std::runtime_error("read error");
    const std::size_t end = std::min(FGood, at + 64);
    // The start of the get area stays at the start of the text, not at the start of the window.
    // SizedFailingBuffer needs this, as it takes gptr() - eback() for the absolute position.
    setg(FText.data(), FText.data() + at, FText.data() + end);
    return traits_type::to_int_type(*gptr());
  }

  // The get area points into this string, so it must not be changed or reallocated while the
  // buffer is in use.
  std::string FText;
  // Number of bytes that can be read before the failure. It must not be larger than the text,
  // because the window in underflow is bounded by this value and not by the text's length.
  std::size_t FGood;
};

// The same with a size that seeking finds, as a cache file has: a large one
// is parsed beside the window loop.
class SizedFailingBuffer : public FailingBuffer {
 public:
  using FailingBuffer::FailingBuffer;

 protected:
  // Turns the three kinds of offset into one absolute position and leaves the check to seekpos.
  // Seeking by 0 from the end of a text of 1000 bytes gives 1000, which is how a caller learns the
  // full size although only part of it can be read.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type from = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::end ? static_cast<off_type>(FText.size())
                                                      : static_cast<off_type>(gptr() - eback());
    return seekpos(pos_type(from + off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    // A negative position becomes a huge unsigned number here, so the one comparison below rejects
    // it together with positions past the end.
    const auto at = static_cast<std::size_t>(off_type(pos));
    if (at > FText.size()) return pos_type(off_type(-1));
    // The window is left empty at the new position, so the next read calls underflow and is
    // checked against the limit again. Seeking beyond the limit succeeds; only reading there
    // throws.
    setg(FText.data(), FText.data() + at, FText.data() + at);
    return pos;
  }
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // AppOptions is shared by the whole program, so it is put back to its defaults before the form
    // is made. Otherwise options set by an earlier test could reach this one.
    AppOptions = TOptions();
    form = NewForm<TfrmRead>();
  }

  void Load(const std::string& text) {
    // The stream lives only until LoadMessage returns, so a load must be done with its source by
    // then. The result is dropped here; tests that care whether a load was overtaken call
    // LoadMessage themselves.
    std::istringstream stream(text);
    form->LoadMessage(stream);
  }

  std::string Body() const { return form->rtfBody->Text(); }
  static std::string Text(const QLineEdit* edit) { return FromScreenText(edit->text()); }

  std::unique_ptr<TfrmRead> form;
};

// --- The form -----------------------------------------------------------------------

TEST_F(ReaderTest, FormHasItsControlsAndStartsHidden) {
  TfrmRead& f = *form;
  EXPECT_EQ(f.Caption(), "No Subject");
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.pcMessage->count(), 2);
  EXPECT_EQ(f.pcMessage->tabText(0), "Text");
  EXPECT_EQ(f.pcMessage->tabText(1), "Source");
  EXPECT_EQ(f.pcMessage->widget(0), f.tsBody);
  EXPECT_EQ(f.pcMessage->widget(1), f.tsSource);
  EXPECT_EQ(f.pcMessage->currentIndex(), 0);
  EXPECT_EQ(f.pcMessage->tabPosition(), QTabWidget::South);
  EXPECT_TRUE(f.rtfBody->AutoURLDetect());
  EXPECT_FALSE(f.rtfSource->AutoURLDetect());
  EXPECT_TRUE(f.pnlPriority->isHidden());
  EXPECT_TRUE(f.pnlDecoding->isHidden());
  EXPECT_TRUE(f.cmdAttachment->isHidden());
  // Below the tool bar, which is at least 41 pixels high.
  f.show();
  // Positions and heights count only once the window has been shown and laid out, which is why
  // these checks come after show().
  EXPECT_GE(f.tbToolbar->height(), 41);
  EXPECT_EQ(f.pnlPriority->geometry().top(), f.tbToolbar->height());
  // The header panel has the same top as the hidden priority bar: a hidden bar takes no room. Once
  // the bar shows, the header panel moves down by its 20 pixels, as PriorityBarFollowsThePriority
  // checks.
  EXPECT_EQ(f.pnlHeaders->geometry().top(), f.tbToolbar->height());
  for (QToolButton* button : f.tbToolbar->findChildren<QToolButton*>())
    EXPECT_LE(button->geometry().bottom(), f.tbToolbar->height());
  EXPECT_EQ(f.pnlPriority->height(), 20);
  EXPECT_EQ(f.pnlHeaders->height(), 89);
  EXPECT_EQ(f.lblDecoding->text(), "Decoding message:");
  for (QLabel* label : {f.lblDate, f.lblFrom, f.lblTo, f.lblCC, f.lblSubject})
    EXPECT_TRUE(label->font().bold()) << label->text().toStdString();
  EXPECT_EQ(f.lblDate->text(), "Date:");
  EXPECT_EQ(f.lblFrom->text(), "From:");
  EXPECT_EQ(f.lblTo->text(), "To:");
  EXPECT_EQ(f.lblCC->text(), "CC:");
  EXPECT_EQ(f.lblSubject->text(), "Subject:");
  EXPECT_EQ(f.lblSource->text(), "Source:");
  EXPECT_EQ(f.lblRecipient->text(), "Recipient:");
  for (QLineEdit* edit : {f.txtDate, f.txtFrom, f.txtTo, f.txtCC, f.txtSubject, f.txtHeaderTo}) {
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(edit->hasFrame());
  }
  for (QLabel* label : {f.lblPriority, f.lblDate, f.lblSource, f.lblDecoding})
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  // A QLabel guesses by default whether its text is rich text. This one shows text taken from the
  // message, so the format is fixed to plain and markup in a Received header stays visible as
  // characters.
  EXPECT_EQ(f.urlHeaderIP->textFormat(), Qt::PlainText);
  ASSERT_EQ(f.ilsPriority.size(), 2u);
  EXPECT_EQ(f.ilsPriority[0].size(), QSize(12, 12));
}

TEST_F(ReaderTest, IsATopLevelWindowOfItsOwn) {
  // Its own taskbar entry: no parent, no window it stays above.
  EXPECT_EQ(form->parentWidget(), nullptr);
  EXPECT_TRUE(form->isWindow());
  EXPECT_EQ(form->windowType(), Qt::Window);
  form->show();
  // The native window behind the form exists only after show(), and the next line goes through the
  // pointer, hence the ASSERT.
  ASSERT_NE(form->windowHandle(), nullptr);
  EXPECT_EQ(form->windowHandle()->transientParent(), nullptr);
}

TEST_F(ReaderTest, ToolBarButtonsInOrderWithTheirTags) {
  struct Row {
    QAction* Button;
    const char* Caption;
    const char* Hint;
    int Tag;
    bool Enabled;
  };
  // The tag decides who switches a button. EnableToolbar changes those with tag 0; First, Last and
  // Download all carry 1 and keep their state, since it depends on the row or on the message.
  const Row rows[] = {
      {form->tbMarkRead, "&Mark as read", "Mark email as read", 0, false},
      {form->tbDelete, "&Delete", "Delete mail from server", 0, true},
      {form->tbFirst, " &First ", "First message", 1, true},
      {form->tbPrevious, "&Previous", "Previous message", 0, true},
      {form->tbNext, "&Next", "Next message", 0, true},
      {form->tbLast, " &Last ", "Last message", 1, true},
      {form->tbDownload, "&Download all", "Download the remaining part of the message", 1, false},
  };
  std::vector<QAction*> buttons;
  // Separators are actions of the tool bar too, so they are taken out before the buttons are
  // matched by index with the rows.
  for (QAction* action : form->tbToolbar->actions())
    if (!action->isSeparator()) buttons.push_back(action);
  ASSERT_EQ(buttons.size(), std::size(rows));
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].Caption);
    EXPECT_EQ(buttons[k], rows[k].Button);
    EXPECT_EQ(rows[k].Button->text(), rows[k].Caption);
    EXPECT_EQ(rows[k].Button->toolTip(), rows[k].Hint);
    EXPECT_EQ(rows[k].Button->property("Tag").toInt(), rows[k].Tag);
    EXPECT_EQ(rows[k].Button->isEnabled(), rows[k].Enabled);
    EXPECT_FALSE(rows[k].Button->icon().isNull());
  }
  // Separators between the groups: after Delete and after Last.
  const QList<QAction*> all = form->tbToolbar->actions();
  // Two buttons take places 0 and 1, so the first separator is at 2. The four buttons for moving
  // between messages take 3 to 6, which puts the second separator at 7.
  EXPECT_TRUE(all[2]->isSeparator());
  EXPECT_TRUE(all[7]->isSeparator());
}

TEST_F(ReaderTest, MenusWithTheirShortcuts) {
  struct Row {
    const char* Menu;
    QAction* Item;
    const char* Caption;
    QKeySequence Shortcut;
  };
  // Rows of one menu must stand together and in the order of the menu, because the loop below
  // counts places with one index that starts again when the menu's name changes.
  const Row rows[] = {
      {"&File", form->mnuFileClose, "&Close", QKeySequence(Qt::Key_Escape)},
      {"&Edit", form->mnuCopy, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"&Edit", form->mnuEditSelectAll, "&Select all", QKeySequence(Qt::CTRL | Qt::Key_A)},
      {"&View", form->mnuViewNext, "&Next message", QKeySequence(Qt::ALT | Qt::Key_Right)},
      {"&View", form->mnuViewPrev, "&Previous message", QKeySequence(Qt::ALT | Qt::Key_Left)},
      {"&View", form->mnuViewFirst, "&First message", QKeySequence(Qt::ALT | Qt::Key_Up)},
      {"&View", form->mnuViewLast, "&Last message", QKeySequence(Qt::ALT | Qt::Key_Down)},
      {"&Tools", form->mnuToolsDownload, "&Download full message",
       QKeySequence(Qt::CTRL | Qt::Key_D)},
      {"&Message", form->mnuMessageDelete, "&Delete", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
      {"&Message", form->mnuMessageMarkRead, "&Mark as read", QKeySequence(Qt::CTRL | Qt::Key_M)},
      {"&Help", form->mnuHelpContent, "&Contents", QKeySequence(Qt::Key_F1)},
      {"&Help", form->mnuHelpSite, "Harnvik Software website", QKeySequence()},
  };
  QStringList menus;
  for (QAction* menu : form->mnuMain->actions()) menus << menu->text();
  EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&View", "&Tools", "&Message", "&Help"}));
  int index = 0;
  QString lastMenu;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Caption);
    QMenu* menu = nullptr;
    for (QAction* m : form->mnuMain->actions())
      if (m->text() == row.Menu) menu = m->menu();
    ASSERT_NE(menu, nullptr);
    // Copy is found at place 0 of Edit and Select all at place 1; the first row of View then
    // starts at 0 again.
    if (lastMenu != row.Menu) index = 0;
    lastMenu = row.Menu;
    ASSERT_GT(menu->actions().size(), index);
    EXPECT_EQ(menu->actions()[index++], row.Item);
    EXPECT_EQ(row.Item->text(), row.Caption);
    EXPECT_EQ(row.Item->shortcut(), row.Shortcut);
    // Only the download item starts disabled, like its button. Mark as read starts enabled in the
    // menu although its tool bar button does not, so the two states are not simply copies of each
    // other.
    EXPECT_EQ(row.Item->isEnabled(), row.Item != form->mnuToolsDownload);
  }
  ASSERT_EQ(form->mnuRTF->actions().size(), 1);
  EXPECT_EQ(form->mnuRTF->actions()[0]->text(), "&Copy");
}

// --- Loading: which body ------------------------------------------------------------------

TEST_F(ReaderTest, ChoosesTheBodyAmongTheParts) {
  struct Row {
    const char* File;
    std::string Body;
  };
  const Row rows[] = {
      // The plain part beside an HTML one.
      {"plain_and_html.eml",
       "Plain body line one.\r\nSee https://www.example.com/plain for more.\r\n"},
      // Of two plain parts the last.
      {"two_plain.eml", "Second plain part.\r\n"},
      // A single body without a type, unchanged (markup and all).
      {"no_content_type.eml", "Body of a message <without> a type.\r\n"},
      // A single HTML body, stripped.
      {"html_single.eml", "Single HTML body\r\n"},
      // An empty plain part gives way to part 0, the preamble.
      {"empty_plain.eml", "This is the preamble."},
  };
  // The same form loads all samples one after another, so each row also shows that a load replaces
  // the body of the one before.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.File);
    Load(Fixture(row.File));
    EXPECT_EQ(Body(), row.Body);
  }
}

TEST_F(ReaderTest, AnHtmlBodyIsStrippedAndNeverRendered) {
  Load(Fixture("html_only.eml"));
  const std::string body = Body();
  EXPECT_NE(body.find("Dear reader,"), std::string::npos);
  // Stripping removes tags but does not decode entities: "&amp;" stays as five characters in the
  // text.
  EXPECT_NE(body.find("Visit our page &amp; more."), std::string::npos);
  for (const char* gone : {"alert", "color: red", "<", "pixel.gif", "file:"})
    EXPECT_EQ(body.find(gone), std::string::npos) << gone;
  // Neither the stripped text nor any link in it points at the picture or
  // the local file.
  for (const TTextLink& link : form->rtfBody->Links())
    EXPECT_EQ(link.URL.find("tracker"), std::string::npos);
  // The body view is ours: plain text, nothing fetched.
  EXPECT_EQ(form->rtfBody->Text(), body);
}

TEST_F(ReaderTest, TheTextPageComesToTheFrontOnlyForAPlainBody) {
  struct Row {
    const char* File;
    int Page;
  };
  const Row rows[] = {
      {"plain_and_html.eml", 1},   // plain and HTML: page unchanged
      {"html_only.eml", 1},        // HTML only: unchanged
      {"two_plain.eml", 0},        // plain only: Text
      {"no_content_type.eml", 0},  // part 0, not HTML: Text
      {"html_single.eml", 1},      // part 0 typed HTML: unchanged
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.File);
    // The Source page is put in front before every load. A result of 1 then means that the load
    // left the page alone, and 0 can only come from the load itself.
    form->pcMessage->setCurrentIndex(1);
    Load(Fixture(row.File));
    EXPECT_EQ(form->pcMessage->currentIndex(), row.Page);
  }
}

TEST_F(ReaderTest, AMessageOfHeaderLinesOnlyLeavesTheTextPageEmpty) {
  // There is no blank line after the header, so the parser finds no body and makes no part at all.
  // Choosing a body has to cope with an empty part list, and the header fields are still filled.
  Load(Message({"Subject: no body", "From: x@example.com"}));
  EXPECT_EQ(form->FMessage->PartCount(), 0);
  EXPECT_EQ(Body(), "");
  EXPECT_EQ(Text(form->txtSubject), "no body");
}

TEST_F(ReaderTest, ASingleBodyTypedHtmlIsStrippedByStepTwelveToo) {
  // Part 0 carries no type of its own while the message says HTML.
  Load(Message({"Subject: typed", "Content-Type: text/html", "", "<p>Hello <b>there</b></p>"}));
  EXPECT_EQ(Body(), "Hello there\r\n");
}

// --- Loading: header fields ------------------------------------------------------------

TEST_F(ReaderTest, FillsTheHeaderFields) {
  Load(Fixture("plain_and_html.eml"));
  EXPECT_EQ(Text(form->txtFrom), "Alice Example (alice@example.com)");
  // A display name and address, a comma and a blank, then a bare address.
  EXPECT_EQ(Text(form->txtTo), "Bob Reader (bob@example.net),  carol@example.net");
  EXPECT_EQ(Text(form->txtCC), "dave@example.com");
  EXPECT_EQ(Text(form->txtSubject), "Plain and HTML");
  // The month's short name comes from the system's locale, so the expected text is built the same
  // way and the test passes in any language. With an English locale it reads "Mar 05 2024
  // 14:07:09".
  EXPECT_EQ(form->txtDate->text(),
            QLocale::system().monthName(3, QLocale::ShortFormat) + " 05 2024 14:07:09");
}

TEST_F(ReaderTest, ContactsAreFormattedAsTheListShowsThem) {
  Load(Message({"From: <only@example.com>", "To: \"Named\" <n@example.com>,m@example.com",
                "Cc: \"No address\"", "Subject: s", "", "x"}));
  EXPECT_EQ(Text(form->txtFrom), "only@example.com");
  // This header has no blank after the comma, so the single blank shown comes from joining the
  // contacts. In the sample used by FillsTheHeaderFields a blank also follows the comma, and two
  // are expected there.
  EXPECT_EQ(Text(form->txtTo), "Named (n@example.com), m@example.com");
  // A contact with a name but no address keeps its empty parentheses, while one with an address
  // only is shown without any.
  EXPECT_EQ(Text(form->txtCC), "No address ()");
  // Loaded into the same form, a message without these headers must empty the fields; names left
  // over from the message before would look like its own.
  Load(Message({"Subject: nobody", "", "x"}));
  EXPECT_EQ(Text(form->txtFrom), "");
  EXPECT_EQ(Text(form->txtTo), "");
  EXPECT_EQ(Text(form->txtCC), "");
}

TEST_F(ReaderTest, AnUnreadableOrMissingDateShowsNoDate) {
  // A date that can be read goes first, so that the empty field afterwards proves that the load
  // cleared it. The same is done again below before the message without a Date header.
  Load(Message({"Subject: s", "Date: Tue, 4 Mar 2025 10:20:30 +0000", "", "x"}));
  ASSERT_FALSE(form->txtDate->text().isEmpty());
  Load(Message({"Subject: s", "Date: someday", "", "x"}));
  EXPECT_EQ(form->txtDate->text(), "");
  Load(Message({"Subject: s", "Date: Tue, 4 Mar 2025 10:20:30 +0000", "", "x"}));
  Load(Message({"Subject: s", "", "x"}));
  EXPECT_EQ(form->txtDate->text(), "");
}

TEST_F(ReaderTest, OutsideTextStaysPlainInEveryField) {
  const std::string markup = "<b>bold</b> & <img src=http://x.example/a.png>";
  Load(Message({"From: \"" + markup + "\" <a@example.com>", "Subject: " + markup, "",
                "<i>" + markup + "</i>"}));
  EXPECT_EQ(Text(form->txtSubject), markup);
  EXPECT_EQ(Text(form->txtFrom), markup + " (a@example.com)");
  // The message names no type, so its body counts as plain text and keeps its tags. Stripping is
  // only for bodies that are declared as HTML.
  EXPECT_EQ(Body(), "<i>" + markup + "</i>\r\n");
  EXPECT_EQ(form->Caption(), markup);
}

// --- Priority bar ------------------------------------------------------------------------

TEST_F(ReaderTest, PriorityBarFollowsThePriority) {
  // The window needs a fixed size and must be visible, since the loop compares positions and
  // heights that the layout sets.
  form->resize(700, 500);
  form->show();
  struct Row {
    const char* Header;
    bool Shown;
    const char* Text;
  };
  const Row rows[] = {
      {"", false, ""},
      {"X-Priority: 3", false, ""},
      {"X-Priority: 1", true, "This message has High Priority"},
      {"X-Priority: 2", true, "This message has High Priority"},
      {"X-Priority: 4", true, "This message has Low Priority"},
      {"X-Priority: 5", true, "This message has Low Priority"},
      {"Priority: urgent", true, "This message has High Priority"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Header);
    std::vector<std::string> lines = {"Subject: p"};
    // The empty row stands for a message without any priority header. Adding it as a line would
    // put a blank line into the header and end it early.
    if (*row.Header) lines.push_back(row.Header);
    lines.insert(lines.end(), {"", "body"});
    Load(Message(lines));
    EXPECT_EQ(!form->pnlPriority->isHidden(), row.Shown);
    const int top = form->tbToolbar->height();
    EXPECT_EQ(form->pnlPriority->y(), top);
    EXPECT_EQ(form->pnlHeaders->y(), row.Shown ? top + 20 : top);
    if (row.Shown) {
      EXPECT_EQ(form->lblPriority->text(), row.Text);
      // Character 17 is the first letter after "This message has ", so 'H' stands for High and
      // picks picture 0, while 'L' for Low picks picture 1. The comparison allows for small
      // differences because the label holds a pixmap.
      EXPECT_TRUE(SameImage(form->imgPriority->pixmap().toImage(),
                            form->ilsPriority[row.Text[17] == 'H' ? 0 : 1]));
    }
    const QWidget* client = form->pcMessage->parentWidget();
    EXPECT_EQ(form->pcMessage->y(), form->pnlHeaders->y() + 89);
    // The page control gives up height when the priority bar pushes it down: its lower edge stays
    // 7 pixels above the bottom whether or not the bar is shown.
    EXPECT_EQ(form->pcMessage->y() + form->pcMessage->height(), client->height() - 7);
  }
  // Resizing keeps the page control 7 pixels above the bottom.
  form->resize(720, 600);
  const QWidget* client = form->pcMessage->parentWidget();
  EXPECT_EQ(form->pcMessage->y() + form->pcMessage->height(), client->height() - 7);
  EXPECT_EQ(form->pcMessage->width(), client->width());
}

// --- Caption -------------------------------------------------------------------------------

class CaptionTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    list = std::make_unique<QTreeWidget>();
    form->LVSender = list.get();
  }
  void Rows(int count) {
    list->clear();
    for (int k = 0; k < count; ++k)
      list->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::number(k)}));
  }
  // What the bar does before it loads row Row of Count.
  void Open(int row) {
    form->SelItem = list->topLevelItem(row);
    // The end marks in the caption follow these two buttons, so they have to be set before the
    // load. Row 0 of 3 disables First, row 2 disables Last, and row 1 leaves both enabled and gets
    // no mark.
    form->tbFirst->setEnabled(row > 0);
    form->tbLast->setEnabled(row < list->topLevelItemCount() - 1);
    Load(Message({"Subject: Hello", "", "x"}));
  }
  std::unique_ptr<QTreeWidget> list;
};

TEST_F(CaptionTest, NumbersTheRowAndMarksTheEnds) {
  Rows(1);
  Open(0);
  // With a single row both buttons are disabled, and the mark for the last message wins. The
  // number shown is the row's index plus 1.
  EXPECT_EQ(form->Caption(), "1. Hello (Last message)");
  Rows(3);
  Open(0);
  EXPECT_EQ(form->Caption(), "1. Hello (First message)");
  Open(1);
  EXPECT_EQ(form->Caption(), "2. Hello");
  Open(2);
  EXPECT_EQ(form->Caption(), "3. Hello (Last message)");
}

TEST_F(CaptionTest, LeavesTheNumberOutWhenTheRowHasGone) {
  Rows(3);
  form->SelItem = list->topLevelItem(1);
  // Both buttons are enabled so that no end mark joins the caption and only the missing number is
  // tested.
  form->tbFirst->setEnabled(true);
  form->tbLast->setEnabled(true);
  // The bar clears SelItem when it deletes the row.
  delete list->takeTopLevelItem(1);
  form->SelItem = nullptr;
  Load(Message({"Subject: Hello", "", "x"}));
  EXPECT_EQ(form->Caption(), "Hello");
  // A row deleted behind the reader's back is not followed either.
  QTreeWidgetItem* row = list->topLevelItem(0);
  form->SelItem = row;
  // SelItem still holds the address of the deleted row here. It may serve only to search the list
  // for a matching row; reading through it would touch freed memory.
  delete list->takeTopLevelItem(0);
  Load(Message({"Subject: Hello", "", "x"}));
  EXPECT_EQ(form->Caption(), "Hello");
  form->LVSender = nullptr;
  Load(Message({"Subject: Hello", "", "x"}));
  EXPECT_EQ(form->Caption(), "Hello");
}

// --- Attachments ----------------------------------------------------------------------------

TEST_F(ReaderTest, ListsAttachmentsInAnyCaseButNotInlineParts) {
  Load(Fixture("attachments.eml"));
  const QList<QAction*> items = form->mnuAttachments->actions();
  ASSERT_EQ(items.size(), 2);
  // The name shows unchanged: "&" is no mnemonic.
  EXPECT_EQ(items[0]->text(), "Report && Summary.pdf");
  EXPECT_EQ(items[1]->text(), "photo.JPG");
  // The tag is the index into FMessage->Parts, not the place in the menu: the items at 0 and 1
  // stand for parts 2 and 3. Part 4 is the inline picture checked below and gets no item.
  EXPECT_EQ(items[0]->property("Tag").toInt(), 2);
  EXPECT_EQ(items[1]->property("Tag").toInt(), 3);
  // ilsSystem runs parallel to the items with one icon for each, so the two must grow and be
  // emptied together.
  ASSERT_EQ(form->ilsSystem.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_FALSE(items[k]->icon().isNull());
    EXPECT_FALSE(form->ilsSystem[k].isNull());
  }
  EXPECT_FALSE(form->cmdAttachment->isHidden());
  EXPECT_EQ(form->FMessage->Parts[4].PartFileName, "logo.png");

  // A message without attachments hides the paperclip and has no items.
  Load(Fixture("two_plain.eml"));
  EXPECT_TRUE(form->cmdAttachment->isHidden());
  EXPECT_TRUE(form->mnuAttachments->actions().isEmpty());
  EXPECT_TRUE(form->ilsSystem.empty());
}

TEST_F(ReaderTest, AnAttachmentItemNamesAPartOfTheMessageOnShow) {
  Load(Fixture("attachments.eml"));
  QAction* report = form->mnuAttachments->actions()[0];
  TNVMessagePart part;
  // AttachmentPart reports through its result whether the item names an attachment and fills the
  // part passed in. The bytes checked below are the decoded file, not its Base64 text.
  ASSERT_TRUE(form->AttachmentPart(report, part));
  EXPECT_EQ(part.PartFileName, "Report & Summary.pdf");
  ASSERT_TRUE(part.PartData);
  EXPECT_EQ(part.PartData->ToString().substr(0, 8), "%PDF-1.4");

  // An index out of the parts, and one that is no attachment, name nothing.
  report->setProperty("Tag", 99);
  EXPECT_FALSE(form->AttachmentPart(report, part));
  report->setProperty("Tag", 1);
  EXPECT_FALSE(form->AttachmentPart(report, part));
  report->setProperty("Tag", -1);
  EXPECT_FALSE(form->AttachmentPart(report, part));
  EXPECT_FALSE(form->AttachmentPart(form->tbDelete, part));
  EXPECT_FALSE(form->AttachmentPart(nullptr, part));

  // An item of an earlier message names nothing in the next one.
  Load(Fixture("attachments.eml"));
  QAction* current = form->mnuAttachments->actions()[0];
  // Only the addresses are compared. The item of the first load must not be used any more after
  // the second load has rebuilt the menu.
  EXPECT_NE(current, report);
  EXPECT_TRUE(form->AttachmentPart(current, part));
  // After a close no message is shown.
  form->FormClose(form.get());
  EXPECT_EQ(form->FMessage, nullptr);
  EXPECT_FALSE(form->AttachmentPart(current, part));
}

TEST_F(ReaderTest, AReloadThatFailsClearsTheAttachmentItems) {
  Load(Fixture("attachments.eml"));
  ASSERT_EQ(form->mnuAttachments->actions().size(), 2);
  // "Download all" keeps the header fields and the items until the reload.
  form->tbDownloadClick(form->tbDownload);
  EXPECT_EQ(form->mnuAttachments->actions().size(), 2);
  // The read breaks off after 700 bytes, so the message is left incomplete. The exception has to
  // reach the caller, and the panel and the items must be cleared on that way out too.
  FailingBuffer buffer(Fixture("attachments.eml"), 700);
  std::istream stream(&buffer);
  EXPECT_THROW(form->LoadMessage(stream), std::runtime_error);
  EXPECT_TRUE(form->mnuAttachments->actions().isEmpty());
  EXPECT_TRUE(form->ilsSystem.empty());
  EXPECT_TRUE(form->cmdAttachment->isHidden());
  EXPECT_TRUE(form->pnlDecoding->isHidden());
  // The partly parsed message stays, with nothing of the old one reachable.
  ASSERT_NE(form->FMessage, nullptr);
  TNVMessagePart part;
  EXPECT_FALSE(form->AttachmentPart(nullptr, part));
}

// --- Source link and recipient ---------------------------------------------------------

TEST_F(ReaderTest, SourceLinkAndRecipientComeFromTheReceivedHeaders) {
  Load(Fixture("plain_and_html.eml"));
  EXPECT_EQ(form->urlHeaderIP->Caption(), "192.0.2.7");
  EXPECT_EQ(form->urlHeaderIP->URL(), std::string("http://") + WhoisProxyHost +
                                          "/cgi-bin/proxy.cgi?query=192.0.2.7&targetnic=auto");
  EXPECT_TRUE(form->urlHeaderIP->isEnabled());
  // The recipient is the address after "for" in a Received header, not the To field, which in this
  // sample names two people.
  EXPECT_EQ(Text(form->txtHeaderTo), "bob@example.net");

  Load(Fixture("no_received.eml"));
  EXPECT_EQ(form->urlHeaderIP->Caption(), "(unknown)");
  EXPECT_EQ(form->urlHeaderIP->URL(), "");
  EXPECT_FALSE(form->urlHeaderIP->isEnabled());
  EXPECT_EQ(Text(form->txtHeaderTo), "(unknown)");
}

TEST_F(ReaderTest, RecipientFallsBackToTheSecondReceivedHeader) {
  Load(Message({"Received: from a [192.0.2.1] by b", "Received: from c by d for <late@example.com>",
                "Subject: s", "", "x"}));
  // Entry 1 (the first header) has no "for": entry 0's address is shown.
  EXPECT_EQ(Text(form->txtHeaderTo), "late@example.com");
  // The two values may come from different headers: the source address is in the first one here,
  // and the recipient in the second.
  EXPECT_EQ(form->urlHeaderIP->Caption(), "192.0.2.1");
}

TEST_F(ReaderTest, ASourceThatIsNoAddressGetsNoLink) {
  DesktopGuard desktop;
  // The text in the brackets is shown as it is, but it gets no link. Placed into the look-up
  // address, its "&" and "=" would add parameters to the query.
  Load(Message({"Received: from x [evil.example/?a=1&b=<2>] by y", "Subject: s", "", "x"}));
  EXPECT_EQ(form->urlHeaderIP->Caption(), "evil.example/?a=1&b=<2>");
  EXPECT_EQ(form->urlHeaderIP->URL(), "");
  // The click goes to a visible label, so an empty request list means that the label refused it
  // and not that it was out of reach.
  form->show();
  QTest::mouseClick(form->urlHeaderIP, Qt::LeftButton, Qt::NoModifier,
                    form->urlHeaderIP->rect().center());
  EXPECT_TRUE(desktop->Requests.empty());
}

TEST_F(ReaderTest, TheSourceLinkOpensTheLookUp) {
  DesktopGuard desktop;
  Load(Fixture("plain_and_html.eml"));
  form->show();
  QTest::mouseClick(form->urlHeaderIP, Qt::LeftButton, Qt::NoModifier,
                    form->urlHeaderIP->rect().center());
  const auto opened = desktop->Of("url");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Target, form->urlHeaderIP->URL());
}

// --- Decoding progress and events ---------------------------------------------------------

TEST_F(ReaderTest, TheDecodingPanelFollowsTheParseAndLetsNoEventIn) {
  form->show();
  const std::string text = Fixture("attachments.eml");
  std::vector<int> positions;
  bool panelShown = true;
  int posted = 0;
  // A queued call stands for any event (input, a worker result) that could
  // start another load.
  QTimer::singleShot(0, [&] { ++posted; });
  QMetaObject::invokeMethod(
      form.get(), [&] { ++posted; }, Qt::QueuedConnection);
  std::istringstream stream(text);
  // Watch the bar as DecodeProgress sets it.
  QObject::connect(form->pbDecoding, &QProgressBar::valueChanged, form.get(), [&](int value) {
    positions.push_back(value);
    // Once false, the flag stays false, so a single progress step with the panel hidden is enough
    // to fail the test.
    panelShown = panelShown && form->pnlDecoding->isVisible();
  });
  form->LoadMessage(stream);
  // A message this small is parsed in the caller's thread without turning the event loop. Both
  // calls must still be waiting right after the load, and they arrive when QTRY_COMPARE below runs
  // the loop.
  EXPECT_EQ(posted, 0);
  // Progress is counted in bytes of the message, so the range of the bar is the length of the
  // text.
  EXPECT_EQ(form->pbDecoding->maximum(), static_cast<int>(text.size()));
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_LE(positions.back(), static_cast<int>(text.size()));
  EXPECT_TRUE(panelShown);
  EXPECT_TRUE(form->pnlDecoding->isHidden());
  QTRY_COMPARE(posted, 2);
}

// A large message is parsed beside the window loop, which goes on turning
// (timers run), and shows as a small one does.
TEST_F(ReaderTest, ALargeMessageIsParsedWhileTheWindowLoopTurns) {
  form->show();
  const std::string text = LargeMessage("Large", 20000, 1 << 20);
  // Guards the rest of the test: should the limit grow beyond this message, the load would take
  // the other path and the ticks would prove nothing.
  ASSERT_GE(static_cast<std::int64_t>(text.size()), TfrmRead::ParseAsideSize);
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // Ticks count only while the panel is visible, which ties them to the time of the parse. A
    // timer of 0 ms fires on every turn of the loop, so one turn is enough.
    if (form->pnlDecoding->isVisible()) ++ticks;
  });
  tick.start(0);
  std::istringstream stream(text);
  EXPECT_TRUE(form->LoadMessage(stream));
  tick.stop();
  EXPECT_GT(ticks, 0);
  EXPECT_TRUE(form->pnlDecoding->isHidden());
  EXPECT_EQ(Text(form->txtSubject), "Large");
  EXPECT_EQ(Text(form->txtFrom), "Ann (ann@example.org)");
  EXPECT_EQ(Body().substr(0, 22), "line 0 of the body\r\nli");
  // The expected size is the distance from the first numbered line to the boundary before the
  // attachment. Searching for the boundary together with its type skips the earlier boundary,
  // which comes before the text part.
  EXPECT_EQ(Body().size(), text.find("--b1\r\nContent-Type: application") - text.find("line 0"));
  ASSERT_EQ(form->mnuAttachments->actions().size(), 1);
  TNVMessagePart part;
  ASSERT_TRUE(form->AttachmentPart(form->mnuAttachments->actions()[0], part));
  EXPECT_EQ(part.PartData->Size(), std::size_t{1} << 20);
  EXPECT_EQ(form->pcMessage->currentIndex(), 0);
}

// A large message whose reading fails half-way, beside the window loop,
// leaves what was read on show as a small one does, with no progress
// handler left pointing at the load that ended.
TEST_F(ReaderTest, ALargeLoadThatFailsKeepsWhatWasRead) {
  form->show();
  const std::string large = LargeMessage("Large", 20000, 1 << 20);
  // Half of the message lies beyond the 468,890 bytes of body lines and inside the attachment.
  // Header and text have been read by then, so the subject is there to be checked.
  SizedFailingBuffer buffer(large, large.size() / 2);
  std::istream stream(&buffer);
  // The read fails away from the window loop, yet the exception has to come out of the LoadMessage
  // call that started it, with its type unchanged.
  EXPECT_THROW(form->LoadMessage(stream), std::runtime_error);
  EXPECT_TRUE(form->pnlDecoding->isHidden());
  ASSERT_NE(form->FMessage, nullptr);
  EXPECT_FALSE(form->FMessage->OnProgress);
  EXPECT_EQ(form->FMessage->Decoder->Subject, "Large");
}

// Whatever empties, closes or reloads the reader while a large message is
// parsed wins: the load that was overtaken returns false and leaves the
// window, the source view and FMessage alone.
TEST_F(ReaderTest, ALoadOvertakenWhileItParsesLeavesTheWindowAlone) {
  form->show();
  const std::string large = LargeMessage("Large", 2000, 1 << 20);
  const auto loadWhile = [&](const std::function<void()>& Meanwhile) {
    // The timer can fire only when the event loop turns, and the first chance is inside
    // LoadMessage while the large message is parsed. Meanwhile therefore runs before the outer
    // call returns.
    QTimer::singleShot(0, form.get(), Meanwhile);
    std::istringstream stream(large);
    return form->LoadMessage(stream);
  };

  // Case one: the reader is emptied during the parse. The load must notice this when the parse is
  // done and must not put its message into the emptied window.
  EXPECT_FALSE(loadWhile([&] { form->ClearMessage(); }));
  EXPECT_EQ(form->FMessage, nullptr);
  EXPECT_TRUE(Text(form->txtSubject).empty());
  EXPECT_TRUE(form->rtfBody->IsEmpty());
  EXPECT_TRUE(form->pnlDecoding->isHidden());

  EXPECT_FALSE(loadWhile([&] {
    form->rtfSource->SetText(Message({"Subject: small", "", "small body"}));
    // Case two: a small load runs from start to end inside the outer one. The checks below then
    // find its message, body and source, and no attachment item from the large message.
    Load(form->rtfSource->Text());
  }));
  ASSERT_NE(form->FMessage, nullptr);
  EXPECT_EQ(form->FMessage->Decoder->Subject, "small");
  EXPECT_EQ(Text(form->txtSubject), "small");
  EXPECT_EQ(Body(), "small body\r\n");
  EXPECT_EQ(form->rtfSource->Text(), Message({"Subject: small", "", "small body"}));
  EXPECT_TRUE(form->cmdAttachment->isHidden());

  // Case three: the window is closed during the parse. The finished parse must neither fill the
  // fields nor leave a message behind in the hidden form.
  EXPECT_FALSE(loadWhile([&] { form->close(); }));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->FMessage, nullptr);
  EXPECT_TRUE(Text(form->txtSubject).empty());
}

// --- Clearing and the tool bar --------------------------------------------------------------

TEST_F(ReaderTest, ClearMessageEmptiesTheFieldsButKeepsTheSourceLink) {
  Load(Fixture("attachments.eml"));
  form->rtfSource->SetText(Fixture("attachments.eml"));
  form->ClearMessage();
  EXPECT_EQ(form->Caption(), "Retrieving message...");
  for (QLineEdit* edit : {form->txtFrom, form->txtDate, form->txtTo, form->txtCC, form->txtSubject})
    EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_TRUE(form->rtfBody->IsEmpty());
  EXPECT_TRUE(form->rtfSource->IsEmpty());
  EXPECT_TRUE(form->pnlPriority->isHidden());
  EXPECT_TRUE(form->cmdAttachment->isHidden());
  EXPECT_EQ(form->urlHeaderIP->Caption(), "192.0.2.7");
  EXPECT_EQ(Text(form->txtHeaderTo), "bob@example.net");
  // The items stay in the menu, but no message is left behind them, so AttachmentPart refuses
  // them; ClearMessageLetsTheShownMessageGo checks that.
  EXPECT_EQ(form->mnuAttachments->actions().size(), 2);
}

TEST_F(ReaderTest, EnableToolbarSwitchesTheTagZeroButtons) {
  // First and Last get opposite states, so that a call which switched all buttons would be noticed
  // whichever value it was given.
  form->tbFirst->setEnabled(false);
  form->tbLast->setEnabled(true);
  form->tbDownload->setEnabled(true);
  form->rtfBody->SetText("body");
  form->rtfSource->SetText("source");
  form->EnableToolbar(true);
  for (QAction* b : {form->tbMarkRead, form->tbDelete, form->tbPrevious, form->tbNext})
    EXPECT_TRUE(b->isEnabled());
  EXPECT_EQ(form->rtfBody->Text(), "body");
  form->EnableToolbar(false);
  for (QAction* b : {form->tbMarkRead, form->tbDelete, form->tbPrevious, form->tbNext})
    EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(form->tbFirst->isEnabled());
  EXPECT_TRUE(form->tbLast->isEnabled());
  EXPECT_TRUE(form->tbDownload->isEnabled());
  // Disabling also empties both views, while enabling leaves them as they are. Code that calls
  // this with false loses the text on show.
  EXPECT_TRUE(form->rtfBody->IsEmpty());
  EXPECT_TRUE(form->rtfSource->IsEmpty());
}

TEST_F(ReaderTest, MenuCommandsClickOnlyEnabledButtons) {
  int clicks = 0;
  QObject::connect(form->tbDownload, &QAction::triggered, [&] { ++clicks; });
  form->tbDownload->setEnabled(false);
  // The menu command acts by clicking the tool bar button, so a disabled button stops it as well.
  // The counter hangs on the button's signal and not on the menu item for this reason.
  form->mnuToolsDownloadClick(form->mnuToolsDownload);
  EXPECT_EQ(clicks, 0);
  form->tbDownload->setEnabled(true);
  form->mnuToolsDownloadClick(form->mnuToolsDownload);
  EXPECT_EQ(clicks, 1);
  // The click disabled the button and its menu item.
  EXPECT_FALSE(form->tbDownload->isEnabled());
  EXPECT_FALSE(form->mnuToolsDownload->isEnabled());
}

// --- Copying -------------------------------------------------------------------------------------

TEST_F(ReaderTest, CopyTakesTheViewOfTheActivePage) {
  form->show();
  Load(Message({"Subject: s", "", "body text"}));
  form->rtfSource->SetText("source text\r\nline two");
  QClipboard* clipboard = QGuiApplication::clipboard();

  form->pcMessage->setCurrentIndex(0);
  form->mnuEditSelectAllClick(form->mnuEditSelectAll);
  form->mnuCopyClick(form->mnuCopy);
  // The body ends in CR LF, and the clipboard gives it back as a single line feed.
  EXPECT_EQ(clipboard->text(), "body text\n");

  form->pcMessage->setCurrentIndex(1);
  form->mnuEditSelectAllClick(form->mnuEditSelectAll);
  form->mnuRTFCopyClick(form->mnuRTFCopy);
  EXPECT_EQ(clipboard->text(), "source text\nline two");

  // Ctrl+C on the Source page copies from the source view.
  form->rtfSource->SetSelection(0, 6);
  form->rtfSource->setFocus();
  form->activateWindow();
  QTest::keyClick(form->rtfSource, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "source");

  // The body's menu copies from the body only while the Text page is active.
  form->rtfBody->SetSelection(0, 4);
  form->mnuRTFCopyClick(form->mnuRTFCopy);
  // The body has a selection of its own by now, but its page is behind the Source page, so "body"
  // must not reach the clipboard.
  EXPECT_EQ(clipboard->text(), "source");
  form->pcMessage->setCurrentIndex(0);
  form->mnuRTFCopyClick(form->mnuRTFCopy);
  EXPECT_EQ(clipboard->text(), "body");
}

TEST_F(ReaderTest, CtrlAInTheSourceSelectsAllOfIt) {
  form->rtfSource->SetText("one\r\ntwo");
  int key = 'A';
  form->rtfSourceKeyDown(form->rtfSource, key, Qt::ControlModifier);
  // The handler gets the key by reference and sets it to 0 to mark it as handled, so nothing else
  // acts on it.
  EXPECT_EQ(key, 0);
  // CR LF counts as two characters: 3 + 2 + 3 makes 8.
  EXPECT_EQ(form->rtfSource->SelLength(), 8u);
  form->rtfSource->SetSelection(0, 0);
  key = 'A';
  // Only plain Ctrl+A is taken. With Shift added, the key must pass through unchanged and the
  // selection must stay empty.
  form->rtfSourceKeyDown(form->rtfSource, key, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(key, 'A');
  EXPECT_EQ(form->rtfSource->SelLength(), 0u);
}

// --- Help, site, close --------------------------------------------------------------------------

TEST_F(ReaderTest, HelpOpensTheManualAndTheSiteItsAddress) {
  DesktopGuard desktop;
  const std::string savedPath = AppPath;
  AppPath = "/opt/norvane";
  form->mnuHelpContentClick(form->mnuHelpContent);
  form->mnuHelpSiteClick(form->mnuHelpSite);
  // The path is shared by the whole program and is put back before the first ASSERT, because a
  // failing ASSERT leaves the function at once and would pass the changed path on to later tests.
  AppPath = savedPath;
  ASSERT_EQ(desktop->Requests.size(), 2u);
  EXPECT_EQ(desktop->Requests[0].Kind, "file");
  EXPECT_EQ(desktop->Requests[0].Target, "/opt/norvane/norvane.html");
  EXPECT_EQ(desktop->Requests[1].Kind, "url");
  EXPECT_EQ(desktop->Requests[1].Target, SiteAddress);
}

TEST_F(ReaderTest, TheTextHasTheFocusWhenTheWindowShows) {
  form->show();
  form->activateWindow();
  // Focus arrives through events after the window is activated, so the check is repeated while the
  // event loop runs.
  QTRY_VERIFY(form->rtfBody->hasFocus());
}

// A closed or hidden reader holds no message: fields, views and the parsed
// message go, as does the memory they took.
TEST_F(ReaderTest, ClosingOrHidingEmptiesTheWindow) {
  // Each pass shows and fills the window again, once closing it by the menu command and once by
  // Escape. The second pass also proves that the same form can be used again after a close.
  for (bool close : {true, false}) {
    SCOPED_TRACE(close ? "closed" : "hidden");
    form->show();
    Load(Fixture("attachments.eml"));
    form->rtfSource->SetText(Fixture("attachments.eml"));
    ASSERT_FALSE(form->rtfBody->IsEmpty());
    if (close)
      form->mnuFileCloseClick(form->mnuFileClose);
    else
      QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->FMessage, nullptr);
    EXPECT_TRUE(form->rtfBody->IsEmpty());
    EXPECT_TRUE(form->rtfSource->IsEmpty());
    for (QLineEdit* edit :
         {form->txtFrom, form->txtDate, form->txtTo, form->txtCC, form->txtSubject})
      EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(form->cmdAttachment->isHidden());
  }
}

// Opening another message lets the shown one go first.
TEST_F(ReaderTest, ClearMessageLetsTheShownMessageGo) {
  Load(Fixture("attachments.eml"));
  ASSERT_NE(form->FMessage, nullptr);
  form->ClearMessage();
  EXPECT_EQ(form->FMessage, nullptr);
  TNVMessagePart part;
  // The menu still holds the item, as ClearMessage does not rebuild it. The lookup has to fail for
  // want of a message and not for want of an item.
  EXPECT_FALSE(form->AttachmentPart(form->mnuAttachments->actions()[0], part));
}

TEST_F(ReaderTest, ClosingFreesTheMessageAndHides) {
  form->show();
  Load(Fixture("two_plain.eml"));
  // The window is placed partly beyond the top left corner. Closing has to bring both coordinates
  // back to 0 or more, so that the next show starts from there.
  form->move(-40, -10);
  form->mnuFileCloseClick(form->mnuFileClose);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->FMessage, nullptr);
  EXPECT_GE(form->x(), 0);
  EXPECT_GE(form->y(), 0);

  form->show();
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
}

}  // namespace

namespace {

// A picture of the reader with a real message, for people to look at:
// build/screenshots/reader*.png.
TEST_F(ReaderTest, SavesPicturesOfItself) {
  const std::string folder = std::string(NV_BUILD_DIR) + "/screenshots";
  QDir().mkpath(QString::fromStdString(folder));
  form->resize(720, 520);
  form->show();
  QTreeWidget list;
  for (int k = 0; k < 4; ++k) list.addTopLevelItem(new QTreeWidgetItem(QStringList{"row"}));
  form->LVSender = &list;
  // Row 1 of 4 gives the caption a number and no end mark, as First and Last are still enabled
  // from the start.
  form->SelItem = list.topLevelItem(1);
  std::string text = Fixture("attachments.eml");
  // The marker sentence must be in the sample: if find does not meet it, insert gets npos and
  // throws std::out_of_range. The new lines go in before it, inside the plain text part, and bring
  // a link, an address and a line long enough to wrap.
  text.insert(text.find("Three files follow."),
              "Hello Bob,\r\n\r\nthe report is attached; the pictures are at "
              "https://photos.example.com/album/42 and questions go to help@example.com.\r\n"
              "This line is long enough that it has to wrap at a blank somewhere before the "
              "right edge of the window, as a paragraph of a real message would.\r\n\r\n");
  form->rtfSource->SetText(text);
  Load(text);
  form->EnableToolbar(true);
  form->rtfBody->SetSelection(0, 10);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(folder + "/reader.png")));
  form->pcMessage->setCurrentIndex(1);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(folder + "/reader-source.png")));
  // The decoding panel as a load shows it.
  form->pnlDecoding->show();
  form->pbDecoding->setRange(0, 100);
  form->pbDecoding->setValue(40);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(folder + "/reader-decoding.png")));
  form->pnlDecoding->hide();
}

}  // namespace
