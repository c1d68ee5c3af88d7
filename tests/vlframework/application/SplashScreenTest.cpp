// The splash window on its own thread: found only where the image file is, centred in the work area with
// its bar along the bottom, the bar's animation and positions, and a stop that joins the thread.
#include <commctrl.h>
#include <gdiplusflat.h>
#include <sim/Activity.h>
#include <sim/Clock.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include "Application/SplashScreen.h"
#include "MachineFiles.h"
#include "Utilities/Graphics/Bitmap.h"

namespace {

using VL::SplashScreen;

// The bar's position, asked of the splash thread.
int BarPosition(HWND splash) { return static_cast<int>(SendMessageW(GetWindow(splash, GW_CHILD), PBM_GETPOS, 0, 0)); }

// The bar's position once the splash thread has taken everything posted to it and every timer due; -1
// while there is no bar.
int SettledBarPosition(HWND splash) {
  sim::Settle();
  return GetWindow(splash, GW_CHILD) ? BarPosition(splash) : -1;
}

void RunFor(int milliseconds) { sim::AdvanceClock(milliseconds * sim::kTicksPerMillisecond); }

TEST(SplashScreenTest, TheImageIsFoundOnlyAsAFileInTheResourceFolder) {
  EXPECT_EQ(VL::GetSplashImagePath(u"::"), u"");
  vltest::MakeFolder(u"C:\\SplashRes\\Splash.png\\");
  EXPECT_EQ(VL::GetSplashImagePath(u"C:\\SplashRes"), u"") << "a folder is no image";
  vltest::MakeFile(u"D:\\SplashRes\\Splash.png", "png");
  EXPECT_EQ(VL::GetSplashImagePath(u"D:\\SplashRes"), u"D:\\SplashRes/Splash.png");
}

TEST(SplashScreenTest, WithoutAnImageNoWindowIsShownAndStopStillEndsTheThread) {
  SplashScreen splash;
  splash.Start();
  EXPECT_EQ(splash.GetWindow(), nullptr);
  splash.Stop();
  EXPECT_FALSE(splash.IsStarted());
}

// The splash thread's timer runs on the manual clock, so a busy machine cannot make the bar late.
class ShownSplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bitmap = VL::LBitmap::Load(u"::Tarvix.png");
    ASSERT_TRUE(bitmap);
    splash.SetImage(bitmap);
    splash.Start();
    window = splash.GetWindow();
    ASSERT_NE(window, nullptr);
  }

  sim::ManualClockScope clock;  // outlives the splash, whose stop waits for its thread
  VL::ConstRCPtr<VL::LBitmap> bitmap;
  SplashScreen splash;
  HWND window = nullptr;
};

TEST_F(ShownSplashTest, TheWindowIsCentredInTheWorkAreaAndStartsOnce) {
  UINT width = 0;
  UINT height = 0;
  Gdiplus::DllExports::GdipGetImageWidth(bitmap->GetNativeImage(), &width);
  Gdiplus::DllExports::GdipGetImageHeight(bitmap->GetNativeImage(), &height);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT placed{};
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left, (work.left + work.right - static_cast<LONG>(width)) / 2);
  EXPECT_EQ(placed.top, (work.top + work.bottom - static_cast<LONG>(height)) / 2);
  EXPECT_EQ(placed.right - placed.left, static_cast<LONG>(width));
  EXPECT_TRUE(IsWindowVisible(window));

  const DWORD thread = splash.GetThreadId();
  splash.Start();
  EXPECT_EQ(splash.GetThreadId(), thread);

  splash.SetProgress(40);
  ASSERT_EQ(SettledBarPosition(window), 40);
  RECT bar{};
  GetWindowRect(GetWindow(window, GW_CHILD), &bar);
  EXPECT_EQ(bar.left - placed.left, 4);
  EXPECT_EQ(bar.bottom - placed.top, static_cast<LONG>(height) - 4);
  EXPECT_EQ(bar.right - bar.left, static_cast<LONG>(width) - 8);
}

TEST_F(ShownSplashTest, AnAnimationStepsToItsEndAndStopsItsTimer) {
  // One second: four steps of 100 / 4, one each period.
  splash.AnimateProgress(0, 100, 1);
  EXPECT_EQ(SettledBarPosition(window), 0);
  for (int position : {25, 50, 75, 100}) {
    RunFor(SplashScreen::kAnimationPeriod);
    EXPECT_EQ(SettledBarPosition(window), position);
  }
  RunFor(4 * SplashScreen::kAnimationPeriod);
  EXPECT_EQ(SettledBarPosition(window), 100) << "a timer left running would wrap the bar past its top";
}

TEST_F(ShownSplashTest, ZeroSecondsShowTheEndAtOnceAndAPositionEndsARunningAnimation) {
  splash.AnimateProgress(0, 100, 0);
  EXPECT_EQ(SettledBarPosition(window), 100);

  splash.AnimateProgress(0, 100, 8);
  splash.SetProgress(70);
  ASSERT_EQ(SettledBarPosition(window), 70);
  RunFor(4 * SplashScreen::kAnimationPeriod);
  EXPECT_EQ(SettledBarPosition(window), 70);
}

TEST_F(ShownSplashTest, StopJoinsTheThreadBeforeTheImageGoes) {
  splash.SetProgress(100);
  splash.Stop();
  EXPECT_FALSE(splash.IsStarted());
  EXPECT_FALSE(IsWindow(window));
  splash.Stop();  // a second stop finds nothing to do
}

}  // namespace
