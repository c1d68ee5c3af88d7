// Input event parameters: their fields, and the reuse pools that keep mouse input from allocating.
#include <gtest/gtest.h>

#include "Application/KeyParam.h"
#include "Application/MouseButtonParam.h"
#include "Application/MouseWheelParam.h"

using VL::ConstRCPtr;

namespace {

TEST(InputParams, CarryTheirFields) {
  // The bool argument is stored in doubleClick as 0 or 1, as the next line shows with true giving
  // 1.
  ConstRCPtr<VL::LMouseButtonParam> press = VL::LMouseButtonParam::Create(1, {3, 4}, 0x8, false, 1);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->x, 3);
  EXPECT_EQ(press->y, 4);
  EXPECT_EQ(press->modifiers, 0x8);
  EXPECT_EQ(press->button, 1);
  EXPECT_EQ(press->doubleClick, 0);
  EXPECT_EQ(press->buttonsHeld, 1);
  EXPECT_EQ(VL::LMouseButtonParam::Create(1, {3, 4}, 0, true, 0)->doubleClick, 1);

  ConstRCPtr<VL::LMouseWheelParam> wheel = VL::LMouseWheelParam::Create({-5, 6}, 0x40, 3);
  EXPECT_EQ(wheel->GetPoint(), (VL::PointT<LONG>{-5, 6}));
  EXPECT_EQ(wheel->direction, 3);
  // A receiver takes the base parameter back as the class it is.
  ConstRCPtr<VL::LPointParam> point = wheel;
  EXPECT_EQ(ConstRCPtr<VL::LMouseWheelParam>(point).Get(), wheel.Get());
  EXPECT_FALSE(ConstRCPtr<VL::LMouseButtonParam>(point));

  ConstRCPtr<VL::LKeyParam> key = VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(0x0D, true, 0, 0), 1);
  // The virtual key occupies bits 16 to 23, so 0x0D becomes 0x0D0000, with the key-down bit added.
  EXPECT_EQ(key->key.code, 0x0D0000 | VL::KeyCode::kKeyDown);
  EXPECT_EQ(key->flag, 1);
}

TEST(InputParams, AThousandMovesReuseTheFirstBlock) {
  VL::ReusePool<4>& pool = VL::LPointWithModifiersParam::GetPool();
  { auto warm = VL::LPointWithModifiersParam::Create({0, 0}, 0); }
  uint32_t blocks = pool.GetBlockCount();
  // The record is released at the end of this statement, so its block is free again. Each loop
  // record, being the only one alive, then takes that same block back.
  const void* first = VL::LPointWithModifiersParam::Create({0, 0}, 0).Get();
  for (int i = 0; i < 1000; ++i) {
    ConstRCPtr<VL::LPointWithModifiersParam> move = VL::LPointWithModifiersParam::Create({i, i}, 0);
    ASSERT_EQ(move.Get(), first);
  }
  EXPECT_EQ(pool.GetBlockCount(), blocks);
  EXPECT_EQ(pool.GetFreeCount(), blocks);
}

TEST(InputParams, EachPooledClassHasItsOwnPool) {
  VL::ReusePool<4>& buttons = VL::LMouseButtonParam::GetPool();
  VL::ReusePool<4>& wheels = VL::LMouseWheelParam::GetPool();
  EXPECT_NE(&buttons, &wheels);
  EXPECT_NE(&buttons, &VL::LPointWithModifiersParam::GetPool());
  // The wheel count is noted to show that button records never draw from the wheel pool.
  uint32_t wheelBlocks = wheels.GetBlockCount();
  // Two live button records need two blocks; both go back to the button pool.
  {
    auto a = VL::LMouseButtonParam::Create(1, {0, 0}, 0, false, 1);
    auto b = VL::LMouseButtonParam::Create(4, {0, 0}, 0, false, 5);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_GE(buttons.GetBlockCount(), 2u);
  }
  // Once both records leave scope, every button block is back in the free list.
  EXPECT_EQ(buttons.GetFreeCount(), buttons.GetBlockCount());
  EXPECT_EQ(wheels.GetBlockCount(), wheelBlocks);
}

}  // namespace
