#include "windows/URLLabel.h"

#include <gtest/gtest.h>
#include <QPixmap>

#include "platform/Application.h"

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
}
