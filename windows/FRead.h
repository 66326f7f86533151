// The message reader: one message with its header fields, a priority bar, the
// body as plain text, the raw source, the attachments and a link that looks up
// the sender's address. The bar puts a message into it (from the cache file
// or from a retrieve task) and the reader asks the bar to mark, delete, fetch
// and move through the message list.
//
// The window over three files:
//   FRead.cpp            the window, its commands and the loading of a message
//   FReadArt.cpp         the pictures drawn for it (tool bar, paperclip, file)
//   FAttachmentClick.cpp the paperclip and the attachment items' command
// and its text view, TTextView (TextView.h).
// Everything runs in the window thread. Loading a small message lets no
// event in (the decoding progress is painted directly). A large one is
// parsed beside the window loop, which meanwhile goes on painting and
// running timers and queued calls, but takes no input; whatever empties or
// reloads the reader in that time wins, and the load that was overtaken
// leaves the window alone. So the window, the source view and FMessage
// always show one and the same message.
#pragma once

#include <QIcon>
#include <QImage>

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "mail/UCustomIndy.h"
#include "platform/FormPlacement.h"
#include "platform/Forms.h"
#include "windows/TextView.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmRead;
class TURLLabel;

// The host of the whois web proxy that the "Source:" link asks about the
// address a message came from (a setting of the build).
extern const char* const WhoisProxyHost;

// The "Source:" link for a Received entry's address: the whois proxy's
// look-up of it with the address percent-encoded; empty (no link) when the
// text is no IPv4 or IPv6 address ("(unknown)", a host name, anything a
// sender wrote). An "IPv6:" tag in front of an address is allowed and left out.
std::string WhoisLookupURL(const std::string& Address);

// The ticker item the reader shows, named as the bar names items: by its
// index in frmMain->FItems. It holds the item's Key, so it keeps naming that
// item while the items before it come and go, and names none (-1) once the
// item itself has gone. Without a bar it holds the index as given.
class TReaderItem {
 public:
  explicit TReaderItem(TfrmRead* Reader) : FReader(Reader) {}
  TReaderItem(const TReaderItem&) = delete;
  // Shows item Index from now on; an index that names no item (-1 after the
  // item has gone) leaves the reader cleared if it showed one.
  TReaderItem& operator=(int Index);
  // The item's index now; -1 when it has gone.
  operator int() const;
  // The item's Key; 0 for none.
  std::uint64_t Key() const { return FKey; }

 private:
  TfrmRead* FReader;
  std::uint64_t FKey = 0;
  int FIndex = -1;
};

class TfrmRead : public TForm {
  Q_OBJECT

 public:
  // Hidden, captioned "No Subject", on the "Text" page; a top-level window
  // of its own (its own taskbar entry), transient for no other window.
  TfrmRead();
  ~TfrmRead() override;

  // --- Properties the bar and the message list set --------------------------
  TReaderItem Button{this};
  // The list the reader moves through (the message list's lvMessages) and
  // the row of the shown message in it. SelItem is null once that row has
  // gone; it is only compared with LVSender's rows, never followed, until it
  // is found among them.
  QTreeWidget* LVSender = nullptr;
  QTreeWidgetItem* SelItem = nullptr;

  // --- Controls of the form --------------------------------------------------
  QMenuBar* mnuMain = nullptr;
  QAction* mnuFileClose = nullptr;
  QAction* mnuCopy = nullptr;
  QAction* mnuEditSelectAll = nullptr;
  QAction* mnuViewNext = nullptr;
  QAction* mnuViewPrev = nullptr;
  QAction* mnuViewFirst = nullptr;
  QAction* mnuViewLast = nullptr;
  QAction* mnuToolsDownload = nullptr;
  QAction* mnuMessageDelete = nullptr;
  QAction* mnuMessageMarkRead = nullptr;
  QAction* mnuHelpContent = nullptr;
  QAction* mnuHelpSite = nullptr;

  // The tool bar's buttons carry a "Tag" property: 0 for the buttons that
  // EnableToolbar switches, 1 for those whose state their owner sets.
  QToolBar* tbToolbar = nullptr;
  QAction* tbMarkRead = nullptr;
  QAction* tbDelete = nullptr;
  QAction* tbFirst = nullptr;
  QAction* tbPrevious = nullptr;
  QAction* tbNext = nullptr;
  QAction* tbLast = nullptr;
  QAction* tbDownload = nullptr;

  QFrame* pnlPriority = nullptr;
  QFrame* shpPriority = nullptr;
  QLabel* imgPriority = nullptr;
  QLabel* lblPriority = nullptr;

  QFrame* pnlHeaders = nullptr;
  QLabel* lblDate = nullptr;
  QLabel* lblFrom = nullptr;
  QLabel* lblTo = nullptr;
  QLabel* lblCC = nullptr;
  QLabel* lblSubject = nullptr;
  QLineEdit* txtDate = nullptr;
  QLineEdit* txtFrom = nullptr;
  QLineEdit* txtTo = nullptr;
  QLineEdit* txtCC = nullptr;
  QLineEdit* txtSubject = nullptr;
  QLabel* lblSource = nullptr;
  TURLLabel* urlHeaderIP = nullptr;
  QLabel* lblRecipient = nullptr;
  QLineEdit* txtHeaderTo = nullptr;
  QToolButton* cmdAttachment = nullptr;

  QTabWidget* pcMessage = nullptr;
  QWidget* tsBody = nullptr;
  QWidget* tsSource = nullptr;
  TTextView* rtfBody = nullptr;
  TTextView* rtfSource = nullptr;
  QMenu* mnuRTF = nullptr;
  QAction* mnuRTFCopy = nullptr;

  QFrame* pnlDecoding = nullptr;
  QLabel* lblDecoding = nullptr;
  QProgressBar* pbDecoding = nullptr;

  // 12 x 12: 0 high priority, 1 low priority (the bar's marks).
  std::vector<QImage> ilsPriority;
  // The attachment items (each QAction's "Tag" property is its part's index)
  // and their icons, in the same order.
  QMenu* mnuAttachments = nullptr;
  std::vector<QIcon> ilsSystem;
  // The window's placement, in section "Reader" of the settings file.
  TFormPlacement fpForm;

  // The parsed shown message; null before the first load and after a close.
  std::unique_ptr<TNVMessage> FMessage;

  // --- Operations the bar calls ------------------------------------------------
  // The fields, both views, the priority bar and the paperclip emptied, the
  // shown message freed; the caption "Retrieving message...". The source
  // link, the recipient and the attachment items stay until the next load.
  void ClearMessage();
  // Parses the raw message that Stream holds, from its position to its end,
  // into a new FMessage and fills the window with it. Leaves rtfSource, the
  // tool bar and the window's visibility alone. False when the reader was
  // emptied, closed or given another message while a large message was
  // parsed: then nothing of this one is shown. Raises what the stream
  // raises; the decoding panel is hidden again and the attachment items of
  // the previous message are gone in any case.
  bool LoadMessage(std::istream& Stream);
  // Enables or disables the tool bar buttons of Tag 0; False also empties
  // both views.
  void EnableToolbar(bool Enabled);
  // Messages from this size on are parsed beside the window loop.
  static constexpr std::int64_t ParseAsideSize = 1 << 20;

  // --- Internal operations -------------------------------------------------------
  void SetPriority(int Priority);
  // The body text chosen among Message's parts (may bring the "Text" page
  // to the front).
  void SelectBody(TNVMessage* Message, std::string& Body);
  // The whole of a part's data, from position 0.
  static void StreamToString(const TNVPartStream* Stream, std::string& Text);
  void DecodeProgress(TNVMessage* Sender);
  // The window's caption for the shown message: "<row>. " when its row is
  // still in the list, the subject, and " (Last message)" or
  // " (First message)" when the reader stands at either end of the list.
  void UpdateCaption();
  // Empties what the reader shows of an item that has gone.
  void ShownItemGone();

  // The part that an attachment item names in the message on show: false
  // when Sender is no current attachment item (a stale item of an earlier
  // message included), when no message is shown, or when its index is not an
  // attachment part of it with data.
  bool AttachmentPart(QObject* Sender, TNVMessagePart& Part) const;

  // --- Event handlers -------------------------------------------------------------
  void FormCreate(QObject* Sender);
  // Frees FMessage, brings a window off the screen's top or left edge back
  // and stores the placement; raises what storing it raises.
  void FormClose(QObject* Sender);
  // Empties what the window shows (ClearMessage) and gives the memory of
  // the message back to the system: a hidden reader holds no message.
  void FormHide(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void FormKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  void FormShow(QObject* Sender);
  void tbMarkReadClick(QObject* Sender);
  void mnuMessageMarkReadClick(QObject* Sender);
  void tbDeleteClick(QObject* Sender);
  void mnuMessageDeleteClick(QObject* Sender);
  void tbFirstClick(QObject* Sender);
  void mnuViewFirstClick(QObject* Sender);
  void tbPreviousClick(QObject* Sender);
  void mnuViewPrevClick(QObject* Sender);
  void tbNextClick(QObject* Sender);
  void mnuViewNextClick(QObject* Sender);
  void tbLastClick(QObject* Sender);
  void mnuViewLastClick(QObject* Sender);
  void tbDownloadClick(QObject* Sender);
  void mnuToolsDownloadClick(QObject* Sender);
  void mnuFileCloseClick(QObject* Sender);
  void mnuCopyClick(QObject* Sender);
  void mnuEditSelectAllClick(QObject* Sender);
  void mnuRTFCopyClick(QObject* Sender);
  void rtfBodyMouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  // Opens an http, https or mailto link of the body; anything else opens
  // nothing.
  void rtfBodyURLClick(QObject* Sender, const std::string& URL);
  void rtfSourceKeyDown(QObject* Sender, int& Key, TShiftState Shift);
  void mnuHelpContentClick(QObject* Sender);
  void mnuHelpSiteClick(QObject* Sender);
  // The attachments' commands (their own file).
  void cmdAttachmentClick(QObject* Sender);
  void AttachmentClick(QObject* Sender);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void CreateMenus();
  void LayoutClient();
  void ClearAttachments();
  // Opens the highlighted row of LVSender in the reader (the list's double
  // click).
  void OpenSelectedRow();

  // The shown message has been let go: a load under way is overtaken.
  void Emptied() { ++FShown; }
  // Moves pbDecoding to byte Position of the message.
  void ShowProgress(std::int64_t Position);

  QWidget* FClient = nullptr;  // the client area below the menu bar
  // pbDecoding counts bytes shifted right by this, to stay within an int.
  int FProgressShift = 0;
  // Counts the times the reader was emptied or began a load.
  std::uint64_t FShown = 0;
};

// The one reader, created at start-up right after the bar.
extern TfrmRead* frmRead;

// The reader's pictures (FReadArt.cpp). The tool bar's buttons by index (0
// mark as read, 1 delete, 2 first, 3 previous, 4 next, 5 last, 6 download
// all), each with a hot look for the mouse over it; the 16 x 16 paperclip; a
// 16 x 16 sheet for a file whose type the desktop has no icon for.
QIcon DrawReaderToolIcon(int Index);
QIcon DrawPaperclipIcon();
QIcon DrawFileIcon();
