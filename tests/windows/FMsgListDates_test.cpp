// The sent date as the message list's Date column and the reader's Date field
// show it: the date and time written in the message, whatever the local time
// zone does that day (both clock changes of a zone with daylight saving
// time), and nothing at all for a message whose date could not be read.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/MessageCache.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Region.h"
#include "tests/support/TempDir.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"

namespace {

struct Zone {
  const char* Name;
  const char* Rule;  // POSIX form: needs no zone database
};

// Central Europe: summer time from the last Sunday of March, 02:00, to the
// last Sunday of October, 03:00. Eastern North America: from the second
// Sunday of March to the first Sunday of November, 02:00 each.
const Zone kZones[] = {{"Europe", "CET-1CEST,M3.5.0,M10.5.0/3"},
                       {"North America", "EST5EDT,M3.2.0,M11.1.0"}};

struct DateRow {
  const char* Name;
  const char* Header;  // the Date line; nullptr: the message has none
  const char* Column;  // the list's text (British English)
  const char* Field;   // the reader's text
};

const DateRow kRows[] = {
    {"an ordinary day", "Date: Tue, 4 Mar 2025 10:20:30 +0000", "04/03/2025 10:20:30",
     "Mar 04 2025 10:20:30"},
    {"Europe springs forward, morning", "Date: Sun, 30 Mar 2025 10:00:00 +0200",
     "30/03/2025 10:00:00", "Mar 30 2025 10:00:00"},
    {"Europe springs forward, the hour that is skipped", "Date: Sun, 30 Mar 2025 02:30:00 +0000",
     "30/03/2025 02:30:00", "Mar 30 2025 02:30:00"},
    {"Europe falls back, morning", "Date: Sun, 26 Oct 2025 09:00:00 +0100", "26/10/2025 09:00:00",
     "Oct 26 2025 09:00:00"},
    {"Europe falls back, the hour that comes twice", "Date: 26 Oct 2025 02:30:00",
     "26/10/2025 02:30:00", "Oct 26 2025 02:30:00"},
    {"Europe falls back, last second", "Date: 26 Oct 2025 23:59:59", "26/10/2025 23:59:59",
     "Oct 26 2025 23:59:59"},
    {"America springs forward, the hour that is skipped", "Date: Sun, 9 Mar 2025 02:15:00 -0500",
     "09/03/2025 02:15:00", "Mar 09 2025 02:15:00"},
    {"America springs forward, afternoon", "Date: Sun, 9 Mar 2025 15:00:00 -0400",
     "09/03/2025 15:00:00", "Mar 09 2025 15:00:00"},
    {"America falls back, the hour that comes twice", "Date: Sun, 2 Nov 2025 01:30:00 -0500",
     "02/11/2025 01:30:00", "Nov 02 2025 01:30:00"},
    {"America falls back, evening", "Date: Sun, 2 Nov 2025 20:00:00 -0500", "02/11/2025 20:00:00",
     "Nov 02 2025 20:00:00"},
    {"a leap day at midnight", "Date: 29 Feb 2024 00:00:00", "29/02/2024 00:00:00",
     "Feb 29 2024 00:00:00"},
    {"a day before 1899 with a time", "Date: 12 Jan 100 06:00:00", "12/01/0100 06:00:00",
     "Jan 12 0100 06:00:00"},
    {"a date that cannot be read", "Date: someday", "", ""},
    {"no date at all", nullptr, "", ""},
};

std::vector<TNVLines> Headers() {
  std::vector<TNVLines> headers;
  for (const DateRow& row : kRows) {
    TNVLines lines{"From: ann@example.com", "To: bob@example.com",
                   std::string("Subject: ") + row.Name};
    if (row.Header) lines.push_back(row.Header);
    headers.push_back(lines);
  }
  return headers;
}

class SentDate : public ::testing::TestWithParam<Zone> {
 protected:
  void SetUp() override {
    TdfsExtListView::SetStoreFolder(QString::fromStdString(FStore.path()));
    BarFixture::UseIdleWorker();
    bar.AddAccount("Work", 1, "bob", "secret", false);
    ASSERT_TRUE(bar.Create());
    BarFixture::CheckByHand(worker, 0, Headers());
  }

  const ScopedTimeZone FZone{GetParam().Rule};
  const ScopedLocale FLocale{QLocale(QLocale::English, QLocale::UnitedKingdom)};
  TempDir FStore;
  BarFixture bar;
  TNVThread worker{30000};
};

TEST_P(SentDate, ListAndReaderShowTheDateAsWritten) {
  for (const DateRow& row : kRows) {
    SCOPED_TRACE(row.Name);
    QTreeWidgetItem* item = BarFixture::ListRowOf(row.Name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(3).toStdString(), row.Column);
    // The reader opens the row from its cache file.
    const int index = TfrmMsgList::ItemIndexOfRow(item);
    ASSERT_GE(index, 0);
    WriteCacheFile(CacheFileOf(frmMain->FItems[index].MessageId), 1,
                   "Subject: " + std::string(row.Name) + "\r\n" +
                       (row.Header ? std::string(row.Header) + "\r\n" : "") + "\r\nbody\r\n");
    frmMsgList->lvMessages->clearSelection();
    frmMsgList->lvMessages->setCurrentItem(item);
    item->setSelected(true);
    frmMsgList->lvMessagesDblClick(frmMsgList->lvMessages);
    ASSERT_TRUE(frmRead->FMessage);
    ASSERT_EQ(frmRead->FMessage->Decoder->Subject, row.Name);
    EXPECT_EQ(frmRead->txtDate->text().toStdString(), row.Field);
  }
}

TEST_P(SentDate, ShowAllBuildsItsRowsTheSameWay) {
  for (std::size_t i = 0; i < frmMain->FItems.size(); ++i)
    frmMain->MarkRead(static_cast<int>(i), false);
  ASSERT_EQ(frmMsgList->lvMessages->topLevelItemCount(), 0);
  frmMsgList->tbShowAll->setChecked(true);
  frmMsgList->tbShowAllClick(frmMsgList->tbShowAll);
  for (const DateRow& row : kRows) {
    SCOPED_TRACE(row.Name);
    QTreeWidgetItem* item = BarFixture::ListRowOf(row.Name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(TfrmMsgList::RowImage(item), 2);
    EXPECT_EQ(item->text(3).toStdString(), row.Column);
  }
}

INSTANTIATE_TEST_SUITE_P(DaylightSavingZones, SentDate, ::testing::ValuesIn(kZones),
                         [](const auto& info) {
                           std::string name = info.param.Name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
