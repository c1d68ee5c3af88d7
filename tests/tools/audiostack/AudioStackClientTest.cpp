// The audio stack client on the KS layer's test driver: format negotiation, pin creation, and frames
// streamed and collected in order, as the system's audio engine would use a wave filter.
#include "AudioStackClient.h"

#include <gtest/gtest.h>

#include <sim/Activity.h>

#include "TestDevice.h"

namespace {

using audiostack::AudioStackClient;
using audiostack::CompletedFrame;

// Only the top rate changes between the tests: ranges up to 48000 or 96000 are expected to yield a
// format, one up to 22050 is not.
KSDATARANGE_AUDIO StereoRange(ULONG maxRate) { return audiostack::PcmRange(2, 16, 32, 8000, maxRate); }

// SetUp stops a test whose device is not ready; TearDown fails one whose device does not unload.
class AudioStackClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device_.Ready()); }
  void TearDown() override { EXPECT_TRUE(device_.Unload()) << "no pool left by tag"; }
  kstest::TestDevice device_;
};

TEST_F(AudioStackClientTest, NegotiatesAFormatAndStreamsCaptureFramesInOrder) {
  AudioStackClient client(device_.StreamPath());
  ASSERT_TRUE(client.IsOpen());
  EXPECT_EQ(client.PinTypes(), 4u);
  std::vector<BYTE> format = client.Intersect(0, StereoRange(48000));
  // A successful intersection returns the data format header followed directly by a
  // WAVEFORMATEXTENSIBLE, nothing more.
  ASSERT_EQ(format.size(), sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE));
  // A range capped at 22050 matches nothing: the result is empty and the reason is left in
  // LastError.
  EXPECT_TRUE(client.Intersect(0, StereoRange(22050)).empty());
  EXPECT_EQ(client.LastError(), static_cast<DWORD>(ERROR_NO_MATCH));

  ASSERT_TRUE(client.CreatePin(0, format));
  ASSERT_TRUE(client.SetState(KSSTATE_RUN));
  // Settling after each submit lets both requests reach the driver, so two are held on pin 0
  // before either finishes.
  client.SubmitCapture(32);
  sim::Settle();
  client.SubmitCapture(32);
  sim::Settle();
  ASSERT_EQ(device_.CloneCount(0), 2u);
  // Finished oldest first: the 32-byte frame of 0x11 bytes must be collected before the 16-byte
  // frame of 0x22.
  ASSERT_TRUE(device_.FinishOldestClone(0, 0, 32, 0x11));
  ASSERT_TRUE(device_.FinishOldestClone(0, 0, 16, 0x22));
  sim::Settle();
  CompletedFrame first, second;
  ASSERT_TRUE(client.Collect(&first, 5000));
  ASSERT_TRUE(client.Collect(&second, 5000));
  EXPECT_EQ(first.error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(first.dataUsed, 32u);
  EXPECT_EQ(first.data[31], 0x11);
  EXPECT_EQ(second.dataUsed, 16u);
  EXPECT_EQ(second.data[0], 0x22);
  EXPECT_EQ(client.Outstanding(), 0u);
}

TEST_F(AudioStackClientTest, ClosingThePinReturnsFramesStillOut) {
  AudioStackClient client(device_.StreamPath());
  ASSERT_TRUE(client.CreatePin(1, client.Intersect(1, StereoRange(96000))));
  ASSERT_TRUE(client.SetState(KSSTATE_RUN));
  client.SubmitRender(std::vector<BYTE>(64, 0x5A));
  sim::Settle();
  ASSERT_EQ(device_.CloneCount(1), 1u);
  // Closing while the driver still holds the render request must cancel it and hand it back as
  // aborted.
  client.ClosePin();
  CompletedFrame frame;
  ASSERT_TRUE(client.Collect(&frame, 5000));
  EXPECT_EQ(frame.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(client.CreatePin(2, client.Intersect(0, StereoRange(48000)))) << "the bridge pin never opens";
}

}  // namespace
