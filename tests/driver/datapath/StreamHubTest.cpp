#include <km/Verifier.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "AudioPathFixture.h"

namespace audiopath {
namespace {

constexpr ULONG kFrameBytes = 8;  // two 4-byte channels, in and out

// Captured stereo frames whose samples count up: frame f channel c holds (first + f) * 2 + c, in the upper
// 16 bits so that any narrower client sees the same number.
struct CaptureBatch {
  explicit CaptureBatch(ULONG frames, ULONG first = 0) : samples(2 * frames) {
    for (ULONG f = 0; f < frames; ++f) {
      for (ULONG c = 0; c < 2; ++c) {
        samples[2 * f + c] = static_cast<INT32>(((first + f) * 2 + c) << 16);
      }
    }
    planes[0] = samples.data();
  }
  std::vector<INT32> samples;
  const void* planes[1];
};

class StreamHubTest : public AudioPath {
 protected:
  void SetUp() override {
    AudioPath::SetUp();
    hub.GetConfiguration(&configuration);
  }

  // A capture client of `channels` interleaved channels of `bytes` bytes, configured and given `buffer`.
  BufferedStreamClient* CaptureClient(Owner* owner, ULONG period, ULONG bytes, ULONG channels, void** buffer) {
    BufferedStreamClient* client = hub.HubCreateCaptureClient(owner);
    EXPECT_NE(client, nullptr);
    EXPECT_EQ(ClientConfigure(client, configuration, period, bytes, channels, 0), S_OK);
    if (buffer != nullptr) {
      EXPECT_EQ(ClientSetBuffers(client, buffer, 0), S_OK);
    }
    return client;
  }

  // Delivers `frames` captured frames; the output played meanwhile is `frames` unless given.
  ULONG Deliver(const CaptureBatch& batch, ULONG frames, LONG played = -1) {
    return Capture(batch.planes, frames, played < 0 ? frames : static_cast<ULONG>(played));
  }

  // Delivers 48 frames of `batch` to the hub itself, under the ring's delivery lock as the ring delivers.
  ULONG DeliverDirectly(const CaptureBatch& batch, ULONG sequence) {
    KLOCK_QUEUE_HANDLE delivery;
    KeAcquireInStackQueuedSpinLock(ring.DeliveryLock(), &delivery);
    ULONG result = hub.HubDeliver(sequence, batch.planes, 48, 0, 0);
    KeReleaseInStackQueuedSpinLock(&delivery);
    return result;
  }

  AudioConfiguration configuration;
};

SHORT Sample16(const std::vector<SHORT>& buffer, ULONG frame, ULONG channel) { return buffer[2 * frame + channel]; }

// The first active client starts streaming with 1 and tells the device; another one gives 2; only the last
// deactivation stops streaming. A render client's first write counts as its activation.
TEST_F(StreamHubTest, ActivationCounting) {
  Owner owner;
  BufferedStreamClient* a = CaptureClient(&owner, 64, 4, 2, nullptr);
  BufferedStreamClient* b = CaptureClient(&owner, 64, 4, 2, nullptr);
  DirectStreamClient* render = hub.HubCreatePinClient(&owner);
  render->period = 64;
  render->bytesPerSample = 4;
  render->channels = 2;
  render->interleaved = TRUE;
  render->sequence = configuration.sequence;
  INT32 period[2 * 64] = {};
  void* buffers[1] = {period};
  render->buffers = buffers;

  struct Step {
    const char* what;
    std::function<HRESULT()> action;
    HRESULT result;
    std::vector<bool> deviceCalls;
  } steps[] = {
      {"first client", [&] { return hub.HubSetClientActive(a, TRUE); }, S_OK, {true}},
      {"second client", [&] { return hub.HubSetClientActive(b, TRUE); }, S_OK, {}},
      {"already active", [&] { return hub.HubSetClientActive(a, TRUE); }, S_FALSE, {}},
      {"a render client joins", [&] { return hub.HubWriteDirect(render); }, E_PENDING, {}},
      {"one of three leaves", [&] { return hub.HubSetClientActive(a, FALSE); }, S_OK, {}},
      {"already inactive", [&] { return hub.HubSetClientActive(a, FALSE); }, S_FALSE, {}},
      {"render leaves", [&] { return hub.HubDeactivateDirectClient(render); }, S_OK, {}},
      {"render already inactive", [&] { return hub.HubDeactivateDirectClient(render); }, S_FALSE, {}},
      {"the last leaves", [&] { return hub.HubSetClientActive(b, FALSE); }, S_OK, {false}},
      {"a render client first", [&] { return hub.HubWriteDirect(render); }, E_PENDING, {true}},
      {"and last", [&] { return hub.HubDeactivateDirectClient(render); }, S_OK, {false}},
  };
  for (Step& step : steps) {
    EXPECT_EQ(step.action(), step.result) << step.what;
    EXPECT_EQ(device.TakeActivity(), step.deviceCalls) << step.what;
  }
  EXPECT_FALSE(hub.HubHasActiveClients());
  hub.HubRemoveCaptureClient(a);
  hub.HubRemoveCaptureClient(b);
  hub.HubRemoveDirectClient(render);
}

// The minimum period follows the rate; the rate changes only while no client is active.
TEST_F(StreamHubTest, MinimumPeriodAndRateFollowTheClients) {
  ULONG sequence = configuration.sequence;
  EXPECT_EQ(hub.HubGetRateInfo(&sequence, 2), 88200u) << "no client: the rate is selected";
  EXPECT_EQ(hub.HubGetMinPeriod(), 128u);
  Owner owner;
  BufferedStreamClient* small = CaptureClient(&owner, 32, 4, 2, nullptr);
  EXPECT_EQ(hub.HubSetClientActive(small, TRUE), E_FAIL) << "32 frames at 88200 Hz";
  BufferedStreamClient* client = CaptureClient(&owner, 128, 4, 2, nullptr);
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);
  EXPECT_EQ(hub.HubGetRateInfo(&sequence, 0), 88200u) << "an active client keeps the rate";
  hub.HubRemoveCaptureClient(client);
  EXPECT_EQ(hub.HubGetRateInfo(&sequence, 0), 44100u);
  hub.HubRemoveCaptureClient(small);
}

// A batch of 100 frames into a period of 64 with 40 filled: 24 complete the period, the owner hears of it
// once, 76 wait in the backlog; the next buffers take 64 of them at once and are complete before any new
// frame arrives, which the next delivery reports.
TEST_F(StreamHubTest, TransferFillsThePeriodAndKeepsTheRest) {
  PassStartDelay(CaptureBatch(48).planes);
  Owner owner;
  std::vector<SHORT> first(2 * 64, -1), second(2 * 64, -1);
  void* firstBuffers[1] = {first.data()};
  void* secondBuffers[1] = {second.data()};
  BufferedStreamClient* client = CaptureClient(&owner, 64, 2, 2, firstBuffers);
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);
  EXPECT_EQ(Deliver(CaptureBatch(40, 0), 40), 24u) << "24 frames until the period ends";
  EXPECT_EQ(owner.periods, 0);
  Deliver(CaptureBatch(100, 40), 100);
  EXPECT_EQ(owner.periods, 1);
  EXPECT_EQ(client->BufferedFrames(), 76u);
  for (ULONG f = 0; f < 64; ++f) {
    EXPECT_EQ(Sample16(first, f, 1), static_cast<SHORT>(f * 2 + 1)) << "frame " << f;
  }
  ASSERT_EQ(ClientSetBuffers(client, secondBuffers, 0), S_OK);
  EXPECT_EQ(client->fill, 64u) << "complete at once";
  EXPECT_EQ(client->BufferedFrames(), 12u);
  for (ULONG f = 0; f < 64; ++f) {
    EXPECT_EQ(Sample16(second, f, 0), static_cast<SHORT>((64 + f) * 2)) << "frame " << f;
  }
  Deliver(CaptureBatch(10, 140), 10);
  EXPECT_EQ(owner.periods, 2) << "reported at the next delivery";
  Deliver(CaptureBatch(10, 150), 10);
  EXPECT_EQ(owner.periods, 2) << "and only once";
  EXPECT_EQ(client->BufferedFrames(), 32u);
  hub.HubRemoveCaptureClient(client);
}

// A client configured anew converts in its new layout, into its buffers and into its backlog alike: 16-bit
// stereo first, then the left channel alone in 32 bits.
TEST_F(StreamHubTest, AClientConfiguredAnewConvertsInItsNewLayout) {
  PassStartDelay(CaptureBatch(48).planes);
  Owner owner;
  std::vector<SHORT> stereo(2 * 64, -1);
  void* stereoBuffers[1] = {stereo.data()};
  BufferedStreamClient* client = CaptureClient(&owner, 64, 2, 2, stereoBuffers);
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);
  Deliver(CaptureBatch(40, 0), 40);
  EXPECT_EQ(Sample16(stereo, 39, 1), static_cast<SHORT>(39 * 2 + 1));
  ASSERT_EQ(hub.HubSetClientActive(client, FALSE), S_OK);

  std::vector<INT32> left(64, -1), later(64, -1);
  void* leftBuffers[1] = {left.data()};
  void* laterBuffers[1] = {later.data()};
  ASSERT_EQ(ClientConfigure(client, configuration, 64, 4, 1, 0), S_OK);
  ASSERT_EQ(ClientSetBuffers(client, leftBuffers, 0), S_OK);
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);
  Deliver(CaptureBatch(100, 0), 100);
  ASSERT_EQ(client->BufferedFrames(), 36u);
  ASSERT_EQ(ClientSetBuffers(client, laterBuffers, 0), S_OK);
  for (ULONG f : {0u, 63u}) {
    EXPECT_EQ(left[f], static_cast<INT32>((f * 2) << 16)) << "frame " << f;
  }
  for (ULONG f : {0u, 35u}) {
    EXPECT_EQ(later[f], static_cast<INT32>(((64 + f) * 2) << 16)) << "frame " << f << " from the backlog";
  }
  hub.HubRemoveCaptureClient(client);
}

// An owner that hands the next buffers from inside the report: a period the backlog fills when its buffers
// come is over at once and is reported in the same delivery, not a batch late (a batch of 150 frames with
// 40 of a 64-frame period filled ends two periods), so the owner's periods keep their place in the stream.
TEST_F(StreamHubTest, APeriodTheBacklogFillsIsReportedInTheSameDelivery) {
  PassStartDelay(CaptureBatch(48).planes);
  Owner owner;
  std::vector<SHORT> samples(2 * 64 * 4, -1);
  void* buffers[4];
  for (ULONG i = 0; i < 4; ++i) buffers[i] = samples.data() + 2 * 64 * i;
  BufferedStreamClient* client = CaptureClient(&owner, 64, 2, 2, &buffers[0]);
  owner.onPeriod = [&](StreamClient* c) {
    ASSERT_LT(owner.periods, 4);
    EXPECT_EQ(ClientSetBuffers(static_cast<BufferedStreamClient*>(c), &buffers[owner.periods], 0), S_OK);
  };
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);
  Deliver(CaptureBatch(40, 0), 40);
  EXPECT_EQ(owner.periods, 0);
  Deliver(CaptureBatch(150, 40), 150);
  EXPECT_EQ(owner.periods, 2) << "both periods the batch ended, in the batch";
  EXPECT_EQ(client->fill, 62u);
  Deliver(CaptureBatch(10, 190), 10);
  EXPECT_EQ(owner.periods, 3);
  for (ULONG period = 0; period < 3; ++period) {
    EXPECT_EQ(Sample16(samples, 64 * period, 0), static_cast<SHORT>(64 * period * 2)) << "period " << period;
    EXPECT_EQ(Sample16(samples, 64 * period + 63, 1), static_cast<SHORT>((64 * period + 63) * 2 + 1));
  }
  EXPECT_EQ(owner.status, 0u) << "nothing overflowed";
  hub.HubRemoveCaptureClient(client);
}

// More frames than two periods minus the backlog: status 2, and what fits is kept.
TEST_F(StreamHubTest, OverflowSetsStatusAndKeepsWhatFits) {
  PassStartDelay(CaptureBatch(48).planes);
  Owner owner;
  std::vector<INT32> buffer(2 * 64);
  void* buffers[1] = {buffer.data()};
  BufferedStreamClient* client = CaptureClient(&owner, 64, 4, 2, buffers);
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);
  Deliver(CaptureBatch(64 + 127), 64 + 127);
  EXPECT_EQ(owner.status, 0u) << "127 frames fit";
  Deliver(CaptureBatch(1), 1);
  EXPECT_EQ(owner.status, 2u);
  EXPECT_EQ(client->BufferedFrames(), 127u);
  hub.HubRemoveCaptureClient(client);
}

// A render period waits for the capture clock: the first delivery aligns the client and writes it at the
// alignment position (read position + the rate's 50 frames at 48000 Hz); a second period before that is
// refused.
TEST_F(StreamHubTest, RenderPeriodIsWrittenAtTheAlignmentPosition) {
  CaptureBatch batch(48);
  PassStartDelay(batch.planes);  // read position: 720 frames
  Owner owner;
  DirectStreamClient* render = hub.HubCreatePinClient(&owner);
  std::vector<INT32> period(2 * 64);
  for (ULONG i = 0; i < period.size(); ++i) {
    period[i] = static_cast<INT32>(i + 1);
  }
  void* buffers[1] = {period.data()};
  render->sequence = configuration.sequence;
  render->period = 64;
  render->bytesPerSample = 4;
  render->channels = 2;
  render->interleaved = TRUE;
  render->buffers = buffers;
  EXPECT_EQ(hub.HubWriteDirect(render), E_PENDING);
  EXPECT_EQ(hub.HubWriteDirect(render), E_FAIL) << "a period waits already";
  EXPECT_EQ(Deliver(batch, 48), 1u) << "a client was aligned";
  EXPECT_EQ(owner.periods, 1) << "written";
  ULONG alignment = (720 + 48 + 50) * kFrameBytes;
  EXPECT_EQ(render->position, static_cast<LONG>(alignment + 64 * kFrameBytes));
  EXPECT_EQ(render->pending, -64 - 48 + 64);

  // Read the period back where it went: serve from 0, then from the alignment position.
  BYTE* packet = nullptr;
  AtDispatch([&] { ring.RingFetchRender(1, alignment / kFrameBytes, 0, &packet, 0, 0); });
  AtDispatch([&] { ring.RingFetchRender(2, 64, 0, &(packet = nullptr), 1, alignment / kFrameBytes); });
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(0, memcmp(packet, period.data(), 64 * kFrameBytes));

  // The next period is written at once while the client is behind the capture clock.
  EXPECT_EQ(hub.HubWriteDirect(render), S_OK);
  EXPECT_EQ(render->position, static_cast<LONG>(alignment + 128 * kFrameBytes));
  hub.HubRemoveDirectClient(render);
}

// A configuration change reaches active clients as a reset; deliveries for the old configuration find no
// client.
TEST_F(StreamHubTest, ConfigurationChangeResetsActiveClients) {
  PassStartDelay(CaptureBatch(48).planes);
  Owner active, idle;
  std::vector<INT32> buffer(2 * 64);
  void* buffers[1] = {buffer.data()};
  BufferedStreamClient* running = CaptureClient(&active, 64, 4, 2, buffers);
  BufferedStreamClient* waiting = CaptureClient(&idle, 64, 4, 2, buffers);
  ASSERT_EQ(hub.HubSetClientActive(running, TRUE), S_OK);
  running->position = 0;
  ASSERT_EQ(Configure(ProductConfiguration(1)), 0);
  EXPECT_EQ(active.changes, std::vector<ULONG>{1});
  EXPECT_EQ(running->position, StreamClient::kNotAligned);
  EXPECT_TRUE(idle.changes.empty()) << "inactive clients are not told";
  ULONG result = 0;
  CaptureBatch batch(48);
  result = DeliverDirectly(batch, 0);
  EXPECT_EQ(result, StreamHub::kNoClient);
  // Until it is reconfigured, the running client is offered the change at every delivery.
  Deliver(batch, 48);
  EXPECT_EQ(active.changes, (std::vector<ULONG>{1, 1}));
  EXPECT_EQ(active.periods, 0);
  hub.HubRemoveCaptureClient(running);
  hub.HubRemoveCaptureClient(waiting);
}

// Delivery runs under the ring's delivery lock: a delivery to the hub from outside it is a verifier failure
// naming the call, one made under it is not.
TEST_F(StreamHubTest, DeliveryOutsideTheRingsDeliveryLockIsReported) {
  CaptureBatch batch(48);
  kernel::VerifierCapture capture;
  DeliverDirectly(batch, configuration.sequence);
  EXPECT_TRUE(capture.Take().empty());
  AtDispatch([&] { hub.HubDeliver(configuration.sequence, batch.planes, 48, 0, 0); });
  std::vector<std::string> failures = capture.Take();
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front().rfind("HubDeliver: needs spin lock", 0), 0u) << failures.front();
}

// An ASIO exchange stops its client when told of a configuration change. Told from inside delivery, which
// holds the hub's activation lock, it deactivates without taking that lock again; streaming stops once
// delivery released it.
TEST_F(StreamHubTest, OwnerDeactivatesFromInsideDelivery) {
  PassStartDelay(CaptureBatch(48).planes);
  Owner owner;
  std::vector<INT32> left(64), right(64);
  void* buffers[2] = {left.data(), right.data()};
  BufferedStreamClient* client = hub.HubCreateAsioClient(&owner);
  ASSERT_EQ(ClientConfigure(client, configuration, 64, 4, 0, 0), S_OK);
  // Configured for sequence 0, then the device changes while the client is idle (it is not told), and the
  // client starts again without being reconfigured.
  ASSERT_EQ(Configure(ProductConfiguration(1)), 0);
  ASSERT_EQ(ClientSetBuffers(client, buffers, 0), S_OK);
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);
  device.TakeActivity();
  AudioConfiguration current;
  hub.GetConfiguration(&current);
  owner.onChange = [&](StreamClient*, ULONG sequence) {
    EXPECT_EQ(hub.HubSetClientActive(client, FALSE), S_OK);
    EXPECT_EQ(device.TakeActivity(), std::vector<bool>{}) << "not while delivery holds the lock";
    EXPECT_EQ(ClientConfigure(client, current, 64, 4, 0, 0), S_OK);
  };
  Deliver(CaptureBatch(48), 48);
  EXPECT_EQ(owner.changes, std::vector<ULONG>{1});
  EXPECT_EQ(device.TakeActivity(), std::vector<bool>{false});
  EXPECT_FALSE(hub.HubHasActiveClients());
  EXPECT_EQ(client->sequence, 1u) << "reconfigured";
  hub.HubRemoveAsioClient(client);
}

// An exchange's client: the output handed for a period goes into the render ring one period ahead of the
// capture alignment; a period without output plays silence and is reported.
class ExchangeOwner : public Owner {
 public:
  // Two halves of 64 frames, one buffer per channel; `outputReady` says whether the host filled the next.
  void Attach(BufferedStreamClient* c) {
    client = c;
    for (int half = 0; half < 2; ++half) {
      for (int channel = 0; channel < 2; ++channel) {
        inputs[half][channel].assign(64, 0);
        outputs[half][channel].assign(64, (half + 1) * 100 + channel);
        inputTable[half][channel] = inputs[half][channel].data();
        outputTable[half][channel] = outputs[half][channel].data();
      }
    }
  }
  VOID OnPeriodComplete(StreamClient* c) override {
    Owner::OnPeriodComplete(c);
    half = 1 - half;
    ClientSetOutput(client, outputReady ? outputTable[half] : nullptr);
    ClientSetBuffers(client, inputTable[half], 0);
  }

  BufferedStreamClient* client = nullptr;
  int half = 0;
  bool outputReady = true;
  std::vector<INT32> inputs[2][2], outputs[2][2];
  void* inputTable[2][2];
  const void* outputTable[2][2];
};

TEST_F(StreamHubTest, ExchangeOutputGoesIntoTheRingPeriodByPeriod) {
  CaptureBatch batch(64);
  PassStartDelay(CaptureBatch(48).planes);  // read position 720 frames, alignment 770
  ExchangeOwner owner;
  BufferedStreamClient* client = hub.HubCreateAsioClient(&owner);
  owner.Attach(client);
  ASSERT_EQ(ClientConfigure(client, configuration, 64, 4, 0, 0), S_OK);
  owner.OnPeriodComplete(client);  // prime: half 1's buffers
  ASSERT_EQ(hub.HubSetClientActive(client, TRUE), S_OK);

  // Nothing is played meanwhile, so what goes into the ring stays there to be read back.
  Deliver(batch, 64, 0);  // aligns at 720 + 64 + 50 = 834 and writes half 1's output there
  EXPECT_EQ(client->position, static_cast<LONG>((834 + 64) * kFrameBytes));
  owner.periods = 0;
  Deliver(batch, 64, 0);  // completes the first period; half 0's output follows at 898
  EXPECT_EQ(owner.periods, 1);
  EXPECT_EQ(owner.inputs[1][1][63], ((63 * 2 + 1) << 16)) << "input of half 1, channel 1";
  EXPECT_EQ(client->position, static_cast<LONG>((834 + 128) * kFrameBytes));
  owner.outputReady = false;
  Deliver(batch, 64, 0);  // the period ends without output for half 1 ...
  EXPECT_EQ(owner.status, 0u);
  Deliver(batch, 64, 0);  // ... which the next batch finds: silence, reported
  EXPECT_EQ(owner.status, StreamHub::kStatusOutputMissed);
  EXPECT_EQ(client->position, static_cast<LONG>((834 + 192) * kFrameBytes)) << "the place is used up anyway";

  BYTE* packet = nullptr;
  AtDispatch([&] { ring.RingFetchRender(1, 834, 0, &packet, 0, 0); });
  AtDispatch([&] { ring.RingFetchRender(2, 192, 0, &(packet = nullptr), 1, 834); });
  ASSERT_NE(packet, nullptr);
  auto at = [&](ULONG frame, ULONG channel) {
    INT32 v;
    memcpy(&v, packet + frame * kFrameBytes + channel * 4, 4);
    return v;
  };
  EXPECT_EQ(at(0, 0), 200) << "half 1";
  EXPECT_EQ(at(64, 1), 101) << "half 0";
  EXPECT_EQ(at(128, 0), 0) << "missed: silence";
  hub.HubRemoveAsioClient(client);
}

// The audio path allocates nothing: deliveries into capture and exchange clients with backlog and output,
// and render writes, in steady state.
TEST_F(StreamHubTest, AudioPathAllocatesNothing) {
  PassStartDelay(CaptureBatch(48).planes);
  ExchangeOwner exchange;
  BufferedStreamClient* asio = hub.HubCreateAsioClient(&exchange);
  exchange.Attach(asio);
  ASSERT_EQ(ClientConfigure(asio, configuration, 64, 4, 0, 0), S_OK);
  exchange.OnPeriodComplete(asio);
  ASSERT_EQ(hub.HubSetClientActive(asio, TRUE), S_OK);
  Owner captureOwner;
  std::vector<INT32> captureBuffer(2 * 64);
  void* captureBuffers[1] = {captureBuffer.data()};
  BufferedStreamClient* capture = CaptureClient(&captureOwner, 64, 4, 2, captureBuffers);
  captureOwner.onPeriod = [&](StreamClient*) { ClientSetBuffers(capture, captureBuffers, 0); };
  ASSERT_EQ(hub.HubSetClientActive(capture, TRUE), S_OK);
  Owner renderOwner;
  DirectStreamClient* render = hub.HubCreatePinClient(&renderOwner);
  std::vector<INT32> renderPeriod(2 * 64, 3);
  void* renderBuffers[1] = {renderPeriod.data()};
  render->sequence = configuration.sequence;
  render->period = 64;
  render->bytesPerSample = 4;
  render->channels = 2;
  render->interleaved = TRUE;
  render->buffers = renderBuffers;
  CaptureBatch batch(50);
  Deliver(batch, 50);

  ULONGLONG before = kernel::PoolAllocationCount();
  int writes = 0;
  for (int i = 0; i < 200; ++i) {
    HRESULT write = hub.HubWriteDirect(render);
    writes += write == S_OK || write == E_PENDING;
    ASSERT_NE(Deliver(batch, 50), StreamHub::kNoClient);
  }
  EXPECT_EQ(kernel::PoolAllocationCount(), before);
  EXPECT_GT(exchange.periods, 100);
  EXPECT_GT(captureOwner.periods, 100);
  EXPECT_GT(writes, 100);
  EXPECT_GT(renderOwner.periods, 0) << "some periods waited for delivery";
  EXPECT_EQ(captureOwner.status & 2, 0u) << "no overflow in steady state";
  hub.HubRemoveAsioClient(asio);
  hub.HubRemoveCaptureClient(capture);
  hub.HubRemoveDirectClient(render);
}

}  // namespace
}  // namespace audiopath

namespace audiopath {
namespace {

// Capture completions and output transfers at DISPATCH_LEVEL on their own threads while clients come and go,
// start and stop, write periods and the rate is asked for: the hub's and the ring's locks keep their order
// (a deadlock would hang, a wrong release order or a wait at DISPATCH_LEVEL fails the verifier), and the
// active count ends at zero with streaming stopped.
TEST_F(StreamHubTest, ClientsComeAndGoWhileDelivering) {
  PassStartDelay(CaptureBatch(48).planes);
  std::atomic<bool> running{true};
  std::thread capture([&] {
    CaptureBatch batch(48);
    while (running) {
      Deliver(batch, 48);
    }
  });
  std::thread output([&] {
    BYTE buffer[96 * kFrameBytes];
    ULONG start = 1;
    while (running) {
      BYTE* packet = buffer;
      AtDispatch([&] { ring.RingFetchRender(start + 1, 96, 0, &packet, start, 96); });
      if (packet == buffer) {
        AtDispatch([&] { ring.RingRemoveBounce(0, buffer); });
      }
      ++start;
    }
  });

  for (int round = 0; round < 200; ++round) {
    ExchangeOwner exchange;
    BufferedStreamClient* asio = hub.HubCreateAsioClient(&exchange);
    ASSERT_NE(asio, nullptr);
    exchange.Attach(asio);
    ASSERT_EQ(ClientConfigure(asio, configuration, 64, 4, 0, 0), S_OK);
    exchange.OnPeriodComplete(asio);
    ASSERT_EQ(hub.HubSetClientActive(asio, TRUE), S_OK);

    Owner renderOwner;
    DirectStreamClient* render = hub.HubCreatePinClient(&renderOwner);
    ASSERT_NE(render, nullptr);
    std::vector<INT32> period(2 * 64, round);
    void* buffers[1] = {period.data()};
    {
      KLOCK_QUEUE_HANDLE handle;
      KeAcquireInStackQueuedSpinLock(&render->lock, &handle);
      render->sequence = configuration.sequence;
      render->period = 64;
      render->bytesPerSample = 4;
      render->channels = 2;
      render->interleaved = TRUE;
      render->buffers = buffers;
      KeReleaseInStackQueuedSpinLock(&handle);
    }
    for (int i = 0; i < 4; ++i) {
      hub.HubWriteDirect(render);
      ULONG sequence = configuration.sequence;
      EXPECT_EQ(hub.HubGetRateInfo(&sequence, 0), 48000u) << "clients are active: the rate stays";
    }
    hub.HubRemoveDirectClient(render);
    hub.HubRemoveAsioClient(asio);
  }
  running = false;
  capture.join();
  output.join();
  EXPECT_FALSE(hub.HubHasActiveClients());
  std::vector<bool> calls = device.TakeActivity();
  ASSERT_FALSE(calls.empty());
  EXPECT_FALSE(calls.back());
}

}  // namespace
}  // namespace audiopath
