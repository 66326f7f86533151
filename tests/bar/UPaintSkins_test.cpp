// The painter with the shipped skins on a 1920-pixel bar: properties of the
// Default skin's picture, and a picture of the bar in every shipped skin,
// written to <build>/screenshots for people to look at (never compared).
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/UPaint.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int W = 1920;

struct Mail {
  const char* subject;
  int account;
  int priority;
  bool read;
};

// A morning's mail as the bar shows it: captions are the subject and the
// account's name, some with a priority, one account with a colour of its own.
const Mail Morning[] = {
    {"Weekly status: all green", 0, 0, true},
    {"Lunch on Friday?", 1, 0, false},
    {"Quarterly report - final draft, please review before the board meeting on Monday", 0, 1,
     false},
    {"Your parcel is on its way", 1, 5, false},
    {"[qt-dev] Release 6.4.2 is out", 2, 0, false},
    {"Re: Re: Smith & Sons invoice #4411", 0, 0, false},
    {"Caf\xE9 au lait - menu for the caf\xE9t\xE9ria", 1, 3, false},
    {"Security alert: new sign-in", 0, 2, false},
    {"<b>Not bold</b> & not a tag", 2, 0, false},
    {"Holiday photos", 1, 4, false},
    {"Build #1207 failed", 0, 1, false},
    {"Minutes of Tuesday's meeting", 0, 0, true},
    {"Newsletter: ten tips for a tidy inbox", 2, 5, false},
    {"Re: Dinner", 1, 0, false},
    {"Server maintenance tonight 22:00-23:00", 0, 2, false},
    {"Invitation: design review", 0, 0, false},
    {"Your subscription renews soon", 2, 0, false},
    {"Fwd: Pictures from the trip", 1, 0, false},
    {"Re: Budget 2024", 0, 0, false},
    {"Meeting moved to 3 pm", 0, 0, false},
    {"New comment on your pull request", 2, 0, false},
    {"Reminder: dentist at 9:30", 1, 0, false},
};

class ShippedSkin : public ::testing::Test {
 protected:
  void SetUp() override {
    AppPath = FProgram.path();
    AppOptions = TOptions();
    AppOptions.ButtonWidth = 100;
    Accounts.assign(3, TAccount());
    const char* names[] = {"Work", "Home", "Lists"};
    for (int i = 0; i < 3; ++i) {
      Accounts[i].AccountName = names[i];
      Accounts[i].Color = clNoAccountColor;
    }
    UPaintInitialization();
  }

  void TearDown() override {
    FBar.reset();
    frmMain = nullptr;
    UPaintFinalization();
    SkinData = nullptr;
    Accounts.clear();
    AppOptions = TOptions();
    AppPath.clear();
  }

  void Load(const std::string& name) {
    CopyShippedSkin(FProgram.path(), name, name);
    FSkin = std::make_unique<TSkinData>();
    FSkin->LoadSkin(name);
    SkinData = FSkin.get();
    FBar = std::make_unique<TfrmMain>();
    frmMain = FBar.get();
    FBar->resize(W, FSkin->BarHeight);
    FBar->FHoverX = -1;
    FBar->FHoverY = -1;
  }

  void AddMorning() {
    for (const Mail& mail : Morning) {
      TTickerItem item;
      item.Caption = std::string(mail.subject) + " (" + Accounts[mail.account].AccountName + ")";
      item.AccountIndex = mail.account;
      item.Read = mail.read;
      item.Hint = "Account: " + Accounts[mail.account].AccountName;
      item.Message = std::make_unique<TNVMessageHeader>();
      item.Message->Priority = mail.priority;
      FBar->FItems.push_back(std::move(item));
    }
  }

  // Where the painter puts the first ticker button (no errors listed, with
  // the left arrows' space).
  int FirstButtonX() const {
    const TSkinData& s = *FSkin;
    return s.MoveBarWidth + s.MenuButtonWidth + s.DropdownWidth + s.FirstArrowWidth +
           s.LeftArrowWidth;
  }

  TempDir FProgram;
  std::unique_ptr<TSkinData> FSkin;
  std::unique_ptr<TfrmMain> FBar;
};

QImage Strip(const QImage& bitmap, int x, int w, int h) {
  return bitmap.copy(x, 0, w, h).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST_F(ShippedSkin, DefaultAt1920Pixels) {
  Load("Default");
  AddMorning();
  const TSkinData& s = *FSkin;
  const int H = s.BarHeight;
  const int first = FirstButtonX();
  // Over the second shown button.
  FBar->FHoverX = first + AppOptions.ButtonWidth + 10;
  FBar->FHoverY = 5;
  PaintBar();
  const QImage bar = BarBuffer->Image;
  ASSERT_EQ(bar.size(), QSize(W, H));

  EXPECT_EQ(bar.copy(s.MoveBarWidth, 0, s.MenuButtonWidth, H),
            Strip(s.MenuButtonBitmap.Image, 0, s.MenuButtonWidth, H));
  EXPECT_EQ(bar.copy(0, 0, s.MoveBarWidth, H), Strip(s.ArrowsBitmap.Image, 0, s.MoveBarWidth, H));
  EXPECT_EQ(bar.copy(W - s.SizeBarWidth, 0, s.SizeBarWidth, H),
            Strip(s.ArrowsBitmap.Image, s.MoveBarWidth, s.SizeBarWidth, H));

  // Item 0 is read: the bar starts at item 1, and the second button shown
  // (item 2) is hovered, drawn from the hot strip.
  EXPECT_EQ(FBar->FScrollPos, 1);
  ASSERT_GE(FBar->FHotSpot, hsFirstItem);
  const int hovered = FBar->FHotSpot - hsFirstItem;
  EXPECT_EQ(hovered, 2);
  EXPECT_EQ(FBar->Hint, FBar->FItems[2].Hint);
  TBarLayoutInput in;
  in.Width = W;
  in.ScrollPos = 1;
  in.ButtonWidth = AppOptions.ButtonWidth;
  const TBarLayout layout = LayoutBar(s, in, FBar->FItems);
  const int w = layout.ButtonWidth;
  ASSERT_GE(w, AppOptions.ButtonWidth);
  const int x = first + w;
  EXPECT_EQ(bar.copy(x, 0, s.BorderLeft, H),
            Strip(s.ButtonBitmap.Image, s.ButtonStateWidth, s.BorderLeft, H));
  EXPECT_EQ(bar.copy(x + w - s.BorderRight, 0, s.BorderRight, H),
            Strip(s.ButtonBitmap.Image, 2 * s.ButtonStateWidth - s.BorderRight, s.BorderRight, H));
  // Its neighbours are normal.
  EXPECT_EQ(bar.copy(first, 0, s.BorderLeft, H), Strip(s.ButtonBitmap.Image, 0, s.BorderLeft, H));
  // More unread mail than fits: the right-hand arrows show.
  EXPECT_TRUE(layout.MoreRight);
  EXPECT_FALSE(layout.MoreLeft);
}

// One picture per shipped skin: the bar with errors listed, arrows on both
// sides, priority icons, a coloured account, an elided caption, a hovered
// button and a pressed one; and the left end enlarged.
TEST_F(ShippedSkin, PictureOfTheBarInEverySkin) {
  const char* build = std::getenv("NV_BUILD_DIR");
  const std::vector<std::string> skins = ListSkins(ShippedSkinsFolder());
  ASSERT_FALSE(skins.empty());
  for (const std::string& name : skins) {
    SCOPED_TRACE(name);
    Load(name);
    Accounts[1].Color =
        static_cast<std::int32_t>(name == "Default" ? RGB(255, 196, 92) : RGB(176, 64, 0));
    AddMorning();
    FBar->FErrors.push_back({"Could not connect", 0});
    FBar->FScrollPos = 2;
    const TSkinData& s = *FSkin;
    const int first = s.MoveBarWidth + s.MenuButtonWidth + s.ErrorWidth + s.DropdownWidth +
                      s.FirstArrowWidth + s.LeftArrowWidth;
    QImage pictures[2];
    for (bool down : {false, true}) {
      FBar->FHoverX = first + (down ? 3 : 1) * AppOptions.ButtonWidth + 20;
      FBar->FHoverY = 5;
      FBar->FMouseDown = down;
      PaintBar();
      pictures[down] = BarBuffer->Image.copy();
    }
    EXPECT_EQ(FBar->FScrollPos, 2);
    if (!build) continue;
    const QString folder = QString::fromLocal8Bit(build) + "/screenshots";
    QDir().mkpath(folder);
    const QString base = folder + "/bar-" + QString::fromStdString(name);
    // Hovered above, pressed below.
    QImage both(W, 2 * s.BarHeight + 4, QImage::Format_ARGB32_Premultiplied);
    both.fill(Qt::white);
    {
      QPainter p(&both);
      p.drawImage(0, 0, pictures[0]);
      p.drawImage(0, s.BarHeight + 4, pictures[1]);
    }
    EXPECT_TRUE(both.save(base + ".png"));
    EXPECT_TRUE(both.copy(0, 0, 900, both.height())
                    .scaled(1800, 2 * both.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .save(base + "-left-x2.png"));
    EXPECT_TRUE(both.copy(W - 700, 0, 700, both.height())
                    .scaled(1400, 2 * both.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .save(base + "-right-x2.png"));
  }
}

}  // namespace
