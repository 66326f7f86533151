// Retrieves and deletions that race with other changes of the mailbox: a
// deletion queued before them, several deletions queued together, another
// mail client removing messages between two sessions. Each must act on the
// message the user meant, whatever number it has by the time it runs; the
// real worker against Dovecot, checked by what the reader shows, what the
// cache files hold and what is left in the maildir.
#include "bar/FMain.h"

#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bar/MessageCache.h"
#include "mail/UGlobal.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Dovecot.h"
#include "tests/support/ScriptedServer.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"

namespace fs = std::filesystem;

namespace {

using namespace pop3script;
using Texts = std::vector<std::string>;

std::string Message(const std::string& Subject, int Lines = 3) {
  std::string text = "From: ann@example.com\r\nSubject: " + Subject + "\r\n\r\n";
  for (int i = 0; i < Lines; ++i) text += "line " + std::to_string(i) + " of " + Subject + "\r\n";
  return text;
}

// The cached copy of only the first lines.
std::string FirstLines(const std::string& Subject) {
  return Message(Subject, 1);
}

// The index of the item whose message has Subject; -1 for none.
int Item(const std::string& Subject) {
  for (std::size_t i = 0; i < frmMain->FItems.size(); ++i)
    if (frmMain->FItems[i].Caption.rfind(Subject + " (", 0) == 0) return static_cast<int>(i);
  return -1;
}

std::string CacheOf(const std::string& Subject) {
  return CacheFileOf(frmMain->FItems[Item(Subject)].MessageId);
}

Texts Subjects() {
  Texts subjects;
  for (const TTickerItem& item : frmMain->FItems)
    subjects.push_back(item.Caption.substr(0, item.Caption.find(' ')));
  return subjects;
}

std::string ShownSubject() {
  if (!frmRead->isVisible()) return "";
  return frmRead->FMessage && frmRead->FMessage->Decoder ? frmRead->FMessage->Decoder->Subject
                                                         : "(nothing)";
}

// What the user does: open a message as its bar button does, delete one
// from the bar, delete the checked rows of the message list, fetch the whole
// of the shown message.
void Open(const std::string& Subject) {
  frmMain->FHotSpot = Item(Subject) + hsFirstItem;
  frmMain->DropdownClick();
}

void DeleteFromBar(const std::string& Subject) {
  frmMain->QueueDeleteMessage(Item(Subject), 0);
}

void DeleteFromList(const Texts& Subjects) {
  QTreeWidget* list = frmMsgList->lvMessages;
  for (const std::string& subject : Subjects)
    for (int r = 0; r < list->topLevelItemCount(); ++r)
      if (TfrmMsgList::RowData(list->topLevelItem(r)) == Item(subject))
        list->topLevelItem(r)->setCheckState(0, Qt::Checked);
  frmMsgList->tbDeleteClick(nullptr);
}

void DownloadAll() {
  frmRead->tbDownloadClick(nullptr);
}

void MarkRead(const std::string& Subject) {
  frmMain->MarkRead(Item(Subject), true);
}

// The bar's account on Dovecot with D1 to D4, checked.
class Mailbox {
 public:
  void Start() {
    for (int n = 1; n <= 4; ++n) {
      const std::string subject = "D" + std::to_string(n);
      Files[subject] = fs::path(dovecot.addMessage(dovecot.user(), Message(subject))).filename();
    }
    dovecot.start();
    bar.AddAccount("Dove", dovecot.port(), dovecot.user(), dovecot.password());
    ASSERT_TRUE(bar.Create());
    ASSERT_TRUE(BarFixture::WaitIdle());
    ASSERT_TRUE(BarFixture::WaitUntil([] { return Accounts[0].MailList.size() == 4; }));
    ASSERT_EQ(Subjects(), (Texts{"D1", "D2", "D3", "D4"}));
  }

  // Another mail client removes the message between two of the bar's
  // sessions: once the worker has let its connection go.
  void RemoveElsewhere(const std::string& Subject) {
    ASSERT_TRUE(BarFixture::WaitIdle());
    ASSERT_TRUE(BarFixture::WaitForRequest());
    ASSERT_TRUE(BarFixture::WaitForRequest());
    ASSERT_TRUE(fs::remove(fs::path(dovecot.maildir(dovecot.user())) / "cur" / Files[Subject]));
  }

  // The subjects whose files the maildir holds, once it holds Count.
  Texts Left(std::size_t Count) {
    (void)BarFixture::WaitUntil(
        [&] { return dovecot.messageFiles(dovecot.user()).size() == Count; });
    Texts left;
    for (const std::string& path : dovecot.messageFiles(dovecot.user()))
      for (const auto& [subject, name] : Files)
        if (fs::path(path).filename() == name) left.push_back(subject);
    std::sort(left.begin(), left.end());
    return left;
  }

  BarFixture bar;
  Dovecot dovecot;
  std::map<std::string, std::string> Files;  // subject -> file name
};

struct Race {
  const char* Name;
  // What happens once the bar lists D1 to D4.
  std::function<void(Mailbox&)> Act;
  std::string Shown;  // the reader's message; empty: the reader is hidden
  // The cache files there are, by subject: '\1' the whole message, '\0' its
  // first lines.
  std::map<std::string, char> Cached;
  Texts Left;   // what the maildir holds
  Texts Items;  // the bar's items
  Texts Errors;
};

void PrintTo(const Race& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class Races : public ::testing::TestWithParam<Race> {};

TEST_P(Races, EachTaskActsOnTheMessageMeant) {
  const Race& c = GetParam();
  Mailbox box;
  ASSERT_NO_FATAL_FAILURE(box.Start());
  const std::map<std::string, std::string> cacheFiles = {
      {"D1", CacheOf("D1")}, {"D2", CacheOf("D2")}, {"D3", CacheOf("D3")}, {"D4", CacheOf("D4")}};
  ASSERT_NO_FATAL_FAILURE(c.Act(box));
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_EQ(box.Left(c.Left.size()), c.Left);
  EXPECT_EQ(ShownSubject(), c.Shown);
  if (!c.Shown.empty()) {
    std::string shown = Message(c.Shown);
    std::erase(shown, '\r');
    EXPECT_EQ(FromScreenText(frmRead->rtfSource->toPlainText()), shown);
  }
  for (const auto& [subject, path] : cacheFiles) {
    const auto cached = c.Cached.find(subject);
    if (cached == c.Cached.end()) {
      EXPECT_FALSE(fs::exists(path)) << subject;
    } else {
      EXPECT_EQ(ReadFileBytes(path), std::string(1, cached->second) +
                                         (cached->second ? Message(subject) : FirstLines(subject)))
          << subject;
    }
  }
  EXPECT_EQ(Subjects(), c.Items);
  EXPECT_EQ(BarFixture::ErrorRows(), c.Errors);
  EXPECT_TRUE(Accounts[0].ReadList.empty());
}

const Texts kGone = {"The message \"D3\" is no longer on the server! (Dove)"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Races,
    ::testing::Values(
        Race{"DeleteThenOpenALaterMessage",
             [](Mailbox&) {
               DeleteFromBar("D1");
               Open("D3");
             },
             "D3",
             {{"D3", '\1'}},
             {"D2", "D3", "D4"},
             {"D2", "D3", "D4"},
             {}},
        Race{"OpenAfterAnotherClientRemovedAnEarlierMessage",
             [](Mailbox& box) {
               box.RemoveElsewhere("D1");
               Open("D2");
             },
             "D2",
             {{"D2", '\1'}},
             {"D2", "D3", "D4"},
             {"D1", "D2", "D3", "D4"},
             {}},
        Race{"TwoDeletionsFromTheBar",
             [](Mailbox&) {
               DeleteFromBar("D1");
               DeleteFromBar("D3");
             },
             "",
             {},
             {"D2", "D4"},
             {"D2", "D4"},
             {}},
        Race{"ThreeDeletionsFromTheBar",
             [](Mailbox&) {
               DeleteFromBar("D1");
               DeleteFromBar("D2");
               DeleteFromBar("D4");
             },
             "",
             {},
             {"D3"},
             {"D3"},
             {}},
        Race{"TwoDeletionsFromTheList",
             [](Mailbox&) {
               DeleteFromList({"D1"});
               DeleteFromList({"D3"});
             },
             "",
             {},
             {"D2", "D4"},
             {"D2", "D4"},
             {}},
        Race{"ThreeDeletionsFromTheList",
             [](Mailbox&) {
               DeleteFromList({"D1"});
               DeleteFromList({"D2", "D4"});
             },
             "",
             {},
             {"D3"},
             {"D3"},
             {}},
        Race{"DownloadAllAfterADeletion",
             [](Mailbox&) {
               WriteFileBytes(CacheOf("D3"), std::string(1, '\0') + FirstLines("D3"));
               Open("D3");
               DeleteFromBar("D1");
               DownloadAll();
             },
             "D3",
             {{"D3", '\1'}},
             {"D2", "D3", "D4"},
             {"D2", "D3", "D4"},
             {}},
        Race{"RetrieveOfAMessageRemovedElsewhere",
             [](Mailbox& box) {
               box.RemoveElsewhere("D3");
               Open("D3");
             },
             "",
             {},
             {"D1", "D2", "D4"},
             {"D1", "D2", "D4"},
             kGone},
        Race{"DownloadAllOfAMessageRemovedElsewhere",
             [](Mailbox& box) {
               WriteFileBytes(CacheOf("D3"), std::string(1, '\0') + FirstLines("D3"));
               Open("D3");
               MarkRead("D3");
               box.RemoveElsewhere("D3");
               DownloadAll();
             },
             "",
             {},
             {"D1", "D2", "D4"},
             {"D1", "D2", "D4"},
             kGone},
        Race{"DeleteOfAMessageRemovedElsewhere",
             [](Mailbox& box) {
               WriteFileBytes(CacheOf("D3"), "\1" + Message("D3"));
               box.RemoveElsewhere("D3");
               DeleteFromBar("D3");
             },
             "",
             {},
             {"D1", "D2", "D4"},
             {"D1", "D2", "D4"},
             {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The common case costs no listing: the bar hands the retrieve queued behind
// a deletion the number its message has once that deletion is done, and
// "UIDL n" confirms it.
TEST(RaceNumbers, AQueuedRetrieveGetsTheNumberTheDeletionLeft) {
  BarFixture bar;
  ScriptedServer server;
  Login(server);
  Listing(server, {"u1", "u2", "u3", "u4"});
  for (int n = 1; n <= 4; ++n) Header(server, n, HeaderOf("D" + std::to_string(n)));
  Quit(server);
  server.accept();
  Login(server);
  Delete(server, 1, "u1");
  Quit(server);
  server.accept();
  Login(server);
  Confirm(server, 2, "u3");
  const std::string text = Message("D3");
  server.expect("LIST 2\r\n")
      .send("+OK 2 " + std::to_string(text.size()) + "\r\n")
      .expect("RETR 2\r\n")
      .send("+OK\r\n" + text + ".\r\n")
      .expect("QUIT\r\n");
  server.start();
  bar.AddAccount("Work", server.port());
  ASSERT_TRUE(bar.Create());
  ASSERT_TRUE(BarFixture::WaitForQuits(server, 1));
  ASSERT_EQ(Subjects(), (Texts{"D1", "D2", "D3", "D4"}));
  DeleteFromBar("D1");
  Open("D3");
  EXPECT_EQ(BarFixture::TaskRows(), (Texts{"Remove email 1...", "Retrieve email 3..."}));
  ASSERT_TRUE(BarFixture::WaitIdle());
  EXPECT_TRUE(BarFixture::FinishScript(server, 3)) << server.errorText();
  EXPECT_EQ(ShownSubject(), "D3");
  EXPECT_EQ(ReadFileBytes(CacheOf("D3")), "\1" + text);
  EXPECT_TRUE(BarFixture::ErrorRows().empty());
}

}  // namespace
