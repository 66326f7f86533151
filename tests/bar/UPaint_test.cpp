#include "bar/UPaint.h"

#include <gtest/gtest.h>

TEST(UPaint, ModuleStartUpMakesBothWorkBitmapsAndShutDownFreesThem) {
  UPaintInitialization();
  ASSERT_NE(BarBuffer, nullptr);
  ASSERT_NE(ItemBuffer, nullptr);
  EXPECT_NE(BarBuffer, ItemBuffer);
  EXPECT_TRUE(BarBuffer->Empty());
  EXPECT_TRUE(ItemBuffer->Empty());
  UPaintFinalization();
  EXPECT_EQ(BarBuffer, nullptr);
  EXPECT_EQ(ItemBuffer, nullptr);
}
