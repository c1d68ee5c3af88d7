// Pins from user mode: creation through the KS create path, state changes one step at a time, frames that
// go through clones and complete in order with their status, stopping and resetting with frames outstanding,
// and the checks a request passes before any of it is queued.
#include <km/Verifier.h>
#include <sim/HandleTable.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "KsFixture.h"

namespace kstest {
namespace {

// Waits (in real time) for the machine's threads to reach a state the test then steps from. A busy machine
// may hold them back for seconds: only a hang (a minute) ends the wait.
bool Eventually(const std::function<bool()>& condition) {
  // Returns false after 60 seconds instead of failing, so the caller's ASSERT or EXPECT reports
  // the wait. The yield gives the CPU to the machine's threads between polls.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// One stream request, sent on its own thread as a client sends it (the request blocks until the pin
// completes it).
class Request {
 public:
  // `count` frames of `bytes` each, in buffers of the request's own.
  Request(KsFixture* fixture, HANDLE pin, ULONG code, ULONG count, ULONG bytes, UCHAR pattern = 0)
      : buffers_(count, std::vector<UCHAR>(bytes, pattern)), headers_(count * sizeof(KSSTREAM_HEADER)) {
    // Headers are packed back to back, each pointing at its own buffer. A write marks every byte
    // as used; a read marks none, leaving the pin to fill the frame.
    for (ULONG i = 0; i < count; ++i) {
      KSSTREAM_HEADER header{};
      header.Size = sizeof(KSSTREAM_HEADER);
      header.FrameExtent = bytes;
      header.DataUsed = code == IOCTL_KS_WRITE_STREAM ? bytes : 0;
      header.Data = buffers_[i].data();
      std::memcpy(headers_.data() + i * sizeof(header), &header, sizeof(header));
    }
    // The thread starts only after headers_ and buffers_ are complete, because it hands headers_
    // straight to the pin.
    Send(fixture, pin, code);
  }
  // Headers laid out by the caller, naming the caller's buffers.
  Request(KsFixture* fixture, HANDLE pin, ULONG code, std::vector<UCHAR> headers) : headers_(std::move(headers)) {
    Send(fixture, pin, code);
  }
  // Joins the sending thread, so a Request that leaves scope first waits for the pin to complete
  // it.
  ~Request() { Wait(); }
  // The join comes first: answer_ is written by the sending thread and read only after the join.
  Answer Wait() {
    if (thread_.joinable()) thread_.join();
    return answer_;
  }
  bool Done() const { return done_; }
  // The header of frame `i` of a request of whole KSSTREAM_HEADERs, as the pin left it.
  KSSTREAM_HEADER Header(ULONG i) const {
    KSSTREAM_HEADER header;
    std::memcpy(&header, headers_.data() + i * sizeof(header), sizeof(header));
    return header;
  }
  const std::vector<UCHAR>& Data(ULONG i) const { return buffers_[i]; }

  // Set by the fixture's test body: how a request reaches the pin.
  static inline Answer (*send_)(KsFixture*, HANDLE, ULONG, void*, ULONG) = nullptr;

 private:
  void Send(KsFixture* fixture, HANDLE pin, ULONG code) {
    // The lambda captures this, so the Request must outlive the thread, which the destructor's
    // join ensures.
    thread_ = std::thread([=, this] {
      answer_ = send_(fixture, pin, code, headers_.data(), static_cast<ULONG>(headers_.size()));
      done_ = true;
    });
  }

  std::vector<std::vector<UCHAR>> buffers_;
  std::vector<UCHAR> headers_;
  std::thread thread_;
  Answer answer_{};
  // done_ is atomic because tests poll it from the main thread while the sending thread sets it.
  std::atomic<bool> done_{false};
};

class StreamTest : public KsFixture {
 protected:
  void SetUp() override {
    KsFixture::SetUp();
    // send_ stays null until this line installs it. A lambda without captures converts to the
    // function pointer, and the cast to StreamTest lets it reach the protected Control. Stream
    // requests carry no input buffer; the headers go as the output buffer.
    Request::send_ = [](KsFixture* fixture, HANDLE pin, ULONG code, void* headers, ULONG length) {
      return static_cast<StreamTest*>(fixture)->Control(pin, code, nullptr, 0, headers, length);
    };
    // Each stream test starts with the stream filter open, and TearDown closes it before the
    // device unloads.
    filter_ = OpenStream();
  }
  void TearDown() override {
    if (filter_) Close(filter_);
    KsFixture::TearDown();
  }
  // A failed create or run is reported but still returns, with whatever handle the create left.
  HANDLE RunningPin(ULONG pinId) {
    HANDLE pin = nullptr;
    EXPECT_EQ(CreatePin(filter_, pinId, PcmFormat(), &pin), STATUS_SUCCESS);
    EXPECT_EQ(SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    return pin;
  }
  KSSTATE StateOf(HANDLE pin) {
    // The state starts as KSSTATE_RUN and the get's status is ignored, so a failed get reads as
    // RUN.
    KSSTATE state = KSSTATE_RUN;
    Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET, &state, sizeof(state));
    return state;
  }
  std::vector<int> Transitions() {
    std::vector<int> list;
    // At most 16 entries are read, however many transitions the log counts.
    for (int i = 0; i < DriverLog().transitionCount && i < 16; ++i) list.push_back(DriverLog().transitions[i]);
    return list;
  }

  HANDLE filter_ = nullptr;
};

// Four creates are refused: the analog subformat matches no range, the header-only format passes
// the range check but the driver refuses it, the bridge pin never opens, and pin 7 does not exist.
// None of them creates a pin, and only the header-only format reaches the driver's format call, so
// setFormats is 1.
TEST_F(StreamTest, PinCreationChecksTheConnectAgainstThePinType) {
  std::vector<UCHAR> analog = PcmFormat();
  reinterpret_cast<PKSDATAFORMAT>(analog.data())->SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
  std::vector<UCHAR> headerOnly = PcmFormat();
  headerOnly.resize(sizeof(KSDATAFORMAT));
  reinterpret_cast<PKSDATAFORMAT>(headerOnly.data())->FormatSize = sizeof(KSDATAFORMAT);
  HANDLE pin = nullptr;
  EXPECT_EQ(CreatePin(filter_, kCapturePin, analog, &pin), STATUS_NO_MATCH) << "no range of the pin matches";
  EXPECT_EQ(CreatePin(filter_, kCapturePin, headerOnly, &pin), STATUS_NO_MATCH) << "the driver refused the format";
  EXPECT_EQ(CreatePin(filter_, kBridgePin, PcmFormat(), &pin), STATUS_DEVICE_BUSY) << "bridge pins never open";
  EXPECT_EQ(CreatePin(filter_, 7, PcmFormat(), &pin), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DriverLog().pinCreates, 0);
  EXPECT_EQ(DriverLog().setFormats, 1);

  ASSERT_EQ(CreatePin(filter_, kCapturePin, PcmFormat(), &pin), STATUS_SUCCESS);
  HANDLE second = nullptr;
  // The capture pin allows one instance, so a second create fails while the first is open.
  EXPECT_EQ(CreatePin(filter_, kCapturePin, PcmFormat(), &second), STATUS_DEVICE_BUSY) << "one instance possible";
  std::vector<UCHAR> format(PcmFormat().size());
  Answer answer = Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_GET,
                           format.data(), static_cast<ULONG>(format.size()));
  EXPECT_EQ(answer.status, STATUS_SUCCESS);
  EXPECT_EQ(format, PcmFormat());
  // The pin's parent filter carries the descriptor's four pin types.
  EXPECT_EQ(KsPinGetParentFilter(StreamPin(kCapturePin))->Descriptor->PinDescriptorsCount, 4u);
  Close(pin);
  EXPECT_EQ(DriverLog().pinCreates, 1);
  EXPECT_EQ(DriverLog().pinCloses, 1);
}

TEST_F(StreamTest, StatesChangeOneStepAtATimeAndStopAtARefusal) {
  HANDLE pin = nullptr;
  ASSERT_EQ(CreatePin(filter_, kCapturePin, PcmFormat(), &pin), STATUS_SUCCESS);
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
  ASSERT_EQ(SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
  // Going up to RUN and back to STOP passes through each state in between, logging one entry per
  // step: three up and three down.
  EXPECT_EQ(Transitions(), (std::vector<int>{1, 12, 23, 32, 21, 10}));

  // The driver refuses the logged transition 12. The climb to RUN fails there with
  // STATUS_UNSUCCESSFUL, and the pin stays in ACQUIRE. Setting -1 afterwards lets every transition
  // through again.
  DriverLog().refuseTransition = 12;
  EXPECT_EQ(SetState(pin, KSSTATE_RUN), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(StateOf(pin), KSSTATE_ACQUIRE) << "the pin stays where the refusal found it";
  DriverLog().refuseTransition = -1;
  Close(pin);
  // Closing from ACQUIRE ends with the same entry the explicit stop ended with.
  EXPECT_EQ(Transitions().back(), 10) << "closing stops the pin first";
}

TEST_F(StreamTest, FramesCompleteWhenTheirClonesGoWithTheirStatus) {
  HANDLE pin = RunningPin(kCapturePin);
  PKSPIN kspin = StreamPin(kCapturePin);
  // One frame makes one clone, and the two-frame request brings the total to three.
  Request first(this, pin, IOCTL_KS_READ_STREAM, 1, 64);
  ASSERT_TRUE(Eventually([&] { return CloneCount(kspin) == 1; }));
  Request pair(this, pin, IOCTL_KS_READ_STREAM, 2, 64);
  ASSERT_TRUE(Eventually([&] { return CloneCount(kspin) == 3; }));

  // Finishing the oldest clone completes the one-frame request. It reports 16 bytes used, bytes up
  // to 15 hold the pattern, and byte 16 keeps the request's zero fill. Information is one header.
  ASSERT_TRUE(FinishOldestClone(kspin, STATUS_SUCCESS, 16, 0x5A));
  Answer answer = first.Wait();
  EXPECT_EQ(answer.status, STATUS_SUCCESS);
  EXPECT_EQ(answer.information, sizeof(KSSTREAM_HEADER));
  EXPECT_EQ(first.Header(0).DataUsed, 16u);
  EXPECT_EQ(first.Data(0)[15], 0x5A);
  EXPECT_EQ(first.Data(0)[16], 0);

  // A request of two frames completes with its last frame, and with the failure one of them carried.
  ASSERT_TRUE(FinishOldestClone(kspin, STATUS_DEVICE_DATA_ERROR, 8, 1));
  // With one of its two clones finished, the pair is still pending.
  EXPECT_FALSE(pair.Done());
  ASSERT_TRUE(FinishOldestClone(kspin, STATUS_SUCCESS, 64, 2));
  EXPECT_EQ(pair.Wait().status, STATUS_DEVICE_DATA_ERROR);
  // No clone is left, so finishing another reports false.
  EXPECT_FALSE(FinishOldestClone(kspin, STATUS_SUCCESS));
  Close(pin);
}

TEST_F(StreamTest, StopCompletesEveryFrameStillOutstanding) {
  HANDLE pin = RunningPin(kCapturePin);
  PKSPIN kspin = StreamPin(kCapturePin);
  Request taken(this, pin, IOCTL_KS_READ_STREAM, 2, 32);
  ASSERT_TRUE(Eventually([&] { return CloneCount(kspin) == 2; }));
  // Two frames were cloned while running. After PAUSE, a third frame waits unlocked at the leading
  // edge with no processing pass.
  ASSERT_EQ(SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
  int passes = DriverLog().processCalls;
  Request waiting(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  ASSERT_TRUE(Eventually([&] { return KsPinGetLeadingEdgeStreamPointer(kspin, KSSTREAM_POINTER_STATE_UNLOCKED); }));
  EXPECT_EQ(DriverLog().processCalls, passes) << "no processing outside RUN";

  // STOP cancels both requests. The two clones run their cancel callbacks, while the waiting
  // frame, never cloned, adds nothing to cancelledClones.
  ASSERT_EQ(SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(taken.Wait().status, STATUS_CANCELLED);
  EXPECT_EQ(waiting.Wait().status, STATUS_CANCELLED);
  EXPECT_EQ(DriverLog().cancelledClones, 2) << "each clone's cancel callback ran";
  EXPECT_EQ(CloneCount(kspin), 0u);

  // Once stopped, the pin refuses a new frame at once.
  Request refused(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  EXPECT_EQ(refused.Wait().status, STATUS_INVALID_DEVICE_STATE) << "a stopped pin takes no frames";
  Close(pin);
}

TEST_F(StreamTest, ClosingAPinWithFramesOutstandingReturnsThemAndFreesItsBag) {
  HANDLE pin = RunningPin(kCapturePin);
  PKSPIN kspin = StreamPin(kCapturePin);
  Request taken(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  ASSERT_TRUE(Eventually([&] { return CloneCount(kspin) == 1; }));
  int freed = DriverLog().bagFrees;
  // Close cancels the outstanding frame. The pin's close can come after the request returns, so
  // pinCloses is waited for before the bag count is read.
  Close(pin);
  EXPECT_EQ(taken.Wait().status, STATUS_CANCELLED);
  ASSERT_TRUE(Eventually([&] { return DriverLog().pinCloses == 1; }));
  EXPECT_EQ(DriverLog().bagFrees, freed + 1);
}

TEST_F(StreamTest, RenderFramesAreProcessedAtDispatchLevelWhenTheyArrive) {
  HANDLE pin = RunningPin(kRenderPin);
  PKSPIN kspin = StreamPin(kRenderPin);
  Request write(this, pin, IOCTL_KS_WRITE_STREAM, 1, 48, 0x33);
  ASSERT_TRUE(Eventually([&] { return CloneCount(kspin) == 1; }));
  // The render pin processed this frame when it arrived, at DISPATCH_LEVEL.
  EXPECT_EQ(DriverLog().processIrql, DISPATCH_LEVEL);
  PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(kspin);
  // The clone's input offset covers all 48 bytes, and the last byte holds the 0x33 pattern.
  EXPECT_EQ(clone->OffsetIn.Remaining, 48u);
  EXPECT_EQ(clone->OffsetIn.Data[47], 0x33);
  ASSERT_TRUE(FinishOldestClone(kspin, STATUS_SUCCESS));
  EXPECT_EQ(write.Wait().status, STATUS_SUCCESS);
  EXPECT_EQ(write.Header(0).DataUsed, 48u) << "a render frame's data stays as sent";

  // A read on a render pin is refused as the wrong direction.
  Request wrongWay(this, pin, IOCTL_KS_READ_STREAM, 1, 48);
  EXPECT_EQ(wrongWay.Wait().status, STATUS_INVALID_DEVICE_REQUEST);
  Close(pin);
}

TEST_F(StreamTest, ResetFlushesTheQueueAndRefusesFramesUntilItEnds) {
  HANDLE pin = RunningPin(kCapturePin);
  PKSPIN kspin = StreamPin(kCapturePin);
  Request before(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  ASSERT_TRUE(Eventually([&] { return CloneCount(kspin) == 1; }));
  KSRESET reset = KSRESET_BEGIN;
  // KSRESET_BEGIN cancels the queued frame and counts one reset. Until KSRESET_END, new frames
  // fail with STATUS_DEVICE_NOT_READY.
  ASSERT_EQ(Control(pin, IOCTL_KS_RESET_STATE, &reset, sizeof(reset), nullptr, 0).status, STATUS_SUCCESS);
  EXPECT_EQ(before.Wait().status, STATUS_CANCELLED);
  EXPECT_EQ(DriverLog().resets, 1);
  {
    // The inner scope makes this refused request join before the reset ends.
    Request during(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
    EXPECT_EQ(during.Wait().status, STATUS_DEVICE_NOT_READY);
  }
  reset = KSRESET_END;
  ASSERT_EQ(Control(pin, IOCTL_KS_RESET_STATE, &reset, sizeof(reset), nullptr, 0).status, STATUS_SUCCESS);
  // After KSRESET_END the pin takes frames again.
  Request after(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  ASSERT_TRUE(Eventually([&] { return CloneCount(kspin) == 1; }));
  ASSERT_TRUE(FinishOldestClone(kspin, STATUS_SUCCESS, 32, 9));
  EXPECT_EQ(after.Wait().status, STATUS_SUCCESS);
  Close(pin);
}

TEST_F(StreamTest, PinThatDoesNotInitiateProcessesOnlyWhenTheDriverAttempts) {
  HANDLE pin = RunningPin(kTimerCapturePin);
  PKSPIN kspin = StreamPin(kTimerCapturePin);
  Request first(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  // The timer pin only queues an arrival at the leading edge; no processing pass runs.
  ASSERT_TRUE(Eventually([&] { return KsPinGetLeadingEdgeStreamPointer(kspin, KSSTREAM_POINTER_STATE_UNLOCKED); }));
  EXPECT_EQ(DriverLog().processCalls, 0) << "an arrival starts nothing";

  // A synchronous attempt processes inline at DISPATCH_LEVEL, so the clone exists when the call
  // returns.
  KsPinAttemptProcessing(kspin, FALSE);
  EXPECT_EQ(CloneCount(kspin), 1u) << "a synchronous attempt runs at once";
  EXPECT_EQ(DriverLog().processIrql, DISPATCH_LEVEL);

  Request second(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  ASSERT_TRUE(Eventually([&] { return KsPinGetLeadingEdgeStreamPointer(kspin, KSSTREAM_POINTER_STATE_UNLOCKED); }));
  // An asynchronous attempt is queued as a DPC, and kernel::Drain runs it before the counts are
  // checked.
  KsPinAttemptProcessing(kspin, TRUE);
  kernel::Drain();
  EXPECT_EQ(CloneCount(kspin), 2u) << "an asynchronous attempt ran on a DPC";
  EXPECT_EQ(DriverLog().processCalls, 2);
  ASSERT_TRUE(FinishOldestClone(kspin, STATUS_SUCCESS));
  ASSERT_TRUE(FinishOldestClone(kspin, STATUS_SUCCESS));
  EXPECT_EQ(first.Wait().status, STATUS_SUCCESS);
  EXPECT_EQ(second.Wait().status, STATUS_SUCCESS);
  Close(pin);
}

TEST_F(StreamTest, PendingAnswerHoldsArrivalsUntilTheDriverAttempts) {
  HANDLE pin = RunningPin(kCapturePin);
  PKSPIN kspin = StreamPin(kCapturePin);
  // Once the driver answers STATUS_PENDING, the first pass leaves the pin waiting for an attempt:
  // the second arrival queues without a second pass.
  DriverLog().processAnswer = STATUS_PENDING;
  Request first(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  ASSERT_TRUE(Eventually([&] { return CloneCount(kspin) == 1; }));
  Request second(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  ASSERT_TRUE(Eventually([&] { return KsPinGetLeadingEdgeStreamPointer(kspin, KSSTREAM_POINTER_STATE_UNLOCKED); }));
  EXPECT_EQ(DriverLog().processCalls, 1);

  // From DISPATCH_LEVEL a passive-level pin's processing goes to a worker thread.
  KIRQL irql;
  KeRaiseIrql(DISPATCH_LEVEL, &irql);
  KsPinAttemptProcessing(kspin, FALSE);
  KeLowerIrql(irql);
  // Drain runs the queued worker item, and its pass at PASSIVE_LEVEL clones the second frame.
  kernel::Drain();
  EXPECT_EQ(CloneCount(kspin), 2u);
  EXPECT_EQ(DriverLog().processIrql, PASSIVE_LEVEL);
  // Close cancels both frames, the cloned one and the waiting one.
  Close(pin);
  EXPECT_EQ(first.Wait().status, STATUS_CANCELLED);
  EXPECT_EQ(second.Wait().status, STATUS_CANCELLED);
}

TEST_F(StreamTest, FormatChangesGoThroughTheDriverWhichMayRefuseThem) {
  HANDLE pin = nullptr;
  ASSERT_EQ(CreatePin(filter_, kCapturePin, PcmFormat(48000), &pin), STATUS_SUCCESS);
  std::vector<UCHAR> faster = PcmFormat(96000);
  EXPECT_EQ(Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET,
                     faster.data(), static_cast<ULONG>(faster.size()))
                .status,
            STATUS_SUCCESS);
  // setFormats counts the format given at create and the accepted change to 96000 Hz.
  EXPECT_EQ(DriverLog().setFormats, 2);
  std::vector<UCHAR> headerOnly = PcmFormat();
  headerOnly.resize(sizeof(KSDATAFORMAT));
  reinterpret_cast<PKSDATAFORMAT>(headerOnly.data())->FormatSize = sizeof(KSDATAFORMAT);
  // The driver refuses a header-only format, and the pin keeps the format it last accepted.
  EXPECT_EQ(Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET,
                     headerOnly.data(), static_cast<ULONG>(headerOnly.size()))
                .status,
            STATUS_NO_MATCH);
  std::vector<UCHAR> current(faster.size());
  ASSERT_EQ(Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_GET,
                     current.data(), static_cast<ULONG>(current.size()))
                .status,
            STATUS_SUCCESS);
  EXPECT_EQ(current, faster) << "a refused format leaves the last good one";
  Close(pin);
}

TEST_F(StreamTest, StateAndResetValuesOutsideTheirEnumerationsAreRefused) {
  HANDLE pin = RunningPin(kCapturePin);
  // KSSTATE runs from 0 to 3, STOP to RUN. 4 and the high values are refused, and the pin stays in
  // RUN.
  for (ULONG state : {4u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(state);
    EXPECT_EQ(
        Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &state, sizeof(state))
            .status,
        STATUS_INVALID_PARAMETER);
    EXPECT_EQ(StateOf(pin), KSSTATE_RUN);
  }
  // KSRESET has only BEGIN and END, 0 and 1. Other values are refused and never add to the
  // driver's reset count.
  for (ULONG reset : {2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(reset);
    EXPECT_EQ(Control(pin, IOCTL_KS_RESET_STATE, &reset, sizeof(reset), nullptr, 0).status, STATUS_INVALID_PARAMETER);
  }
  EXPECT_EQ(DriverLog().resets, 0);
  // A frame sent after the refusals is still taken, and Close cancels it.
  Request after(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  EXPECT_TRUE(Eventually([&] { return CloneCount(StreamPin(kCapturePin)) == 1; })) << "the pin still streams";
  Close(pin);
  EXPECT_EQ(after.Wait().status, STATUS_CANCELLED);
}

// Frame data against three pages, in this order: read-only, read-write, inaccessible (so data near the end
// of the read-write page runs into the inaccessible one). Each row is one request on a running pin: up to two
// frames, each placed by page and offset with its extent, under headers of one size.
enum Page : int { kReadOnly = 0, kReadWrite = 1, kNoAccess = 2 };
constexpr ULONG kPageBytes = 4096;
constexpr ULONG kMdlTag = 0x206C644D;  // "Mdl "
struct FramePlace {
  Page page;
  ULONG offset;
  // The frame's FrameExtent: the bytes checked from the placed start.
  ULONG extent;
};
struct StreamCase {
  const char* name;
  ULONG code;
  NTSTATUS status;
  ULONG headerSize;
  FramePlace frames[2];  // a second frame when its extent is not 0

  // The second frame counts only when its extent is nonzero, so a one-frame row leaves frames[1]
  // zero.
  ULONG FrameCount() const { return frames[1].extent ? 2 : 1; }
};
constexpr ULONG kHeader = sizeof(KSSTREAM_HEADER);
constexpr ULONG kRead = IOCTL_KS_READ_STREAM;
constexpr ULONG kWrite = IOCTL_KS_WRITE_STREAM;
constexpr NTSTATUS kDenied = STATUS_ACCESS_VIOLATION;
constexpr NTSTATUS kBadSize = STATUS_INVALID_BUFFER_SIZE;
constexpr NTSTATUS kTaken = STATUS_SUCCESS;
// Offset kPageBytes - 32 with a 64-byte extent puts 32 bytes in the read-write page and 32 in the
// inaccessible one. Offset kPageBytes - 64 ends exactly at the page end. Headers of kHeader + 4
// are refused for size; kHeader + 8 is accepted.
const StreamCase kStreamCases[] = {
    {"capture into an inaccessible page", kRead, kDenied, kHeader, {{kNoAccess, 0, 64}}},
    {"capture into a read-only page", kRead, kDenied, kHeader, {{kReadOnly, 0, 64}}},
    {"capture running into an inaccessible page", kRead, kDenied, kHeader, {{kReadWrite, kPageBytes - 32, 64}}},
    {"capture whose second frame is inaccessible", kRead, kDenied, kHeader, {{kReadWrite, 0, 64}, {kNoAccess, 0, 64}}},
    {"render from an inaccessible page", kWrite, kDenied, kHeader, {{kNoAccess, 0, 64}}},
    // Render frames carry 16 bytes: the extent beyond them is checked all the same.
    {"render extent running into an inaccessible page", kWrite, kDenied, kHeader, {{kReadWrite, kPageBytes - 32, 64}}},
    {"header size not a multiple of 8", kRead, kBadSize, kHeader + 4, {{kReadWrite, 0, 64}}},
    {"second header misaligned", kRead, kBadSize, kHeader + 4, {{kReadWrite, 0, 64}, {kReadWrite, 64, 64}}},
    {"render from a read-only page", kWrite, kTaken, kHeader, {{kReadOnly, 0, 64}}},
    {"capture ending where writable memory ends", kRead, kTaken, kHeader, {{kReadWrite, kPageBytes - 64, 64}}},
    {"headers longer by a multiple of 8", kWrite, kTaken, kHeader + 8, {{kReadWrite, 0, 64}, {kReadOnly, 64, 64}}},
};

TEST_F(StreamTest, FrameDataIsCheckedForItsDirectionsAccessAndLockedUntilItsRequestCompletes) {
  ASSERT_EQ(sysconf(_SC_PAGESIZE), static_cast<long>(kPageBytes));
  auto* pages =
      static_cast<UCHAR*>(mmap(nullptr, 3 * kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  // The middle page stays read-write, so data that runs off its end meets the inaccessible page.
  ASSERT_EQ(mprotect(pages + kReadOnly * kPageBytes, kPageBytes, PROT_READ), 0);
  ASSERT_EQ(mprotect(pages + kNoAccess * kPageBytes, kPageBytes, PROT_NONE), 0);
  for (const StreamCase& row : kStreamCases) {
    SCOPED_TRACE(row.name);
    // Reads go to the capture pin and writes to the render pin. Each row gets a new running pin,
    // because the close at the end of a row returns its frames.
    ULONG pinId = row.code == kRead ? kCapturePin : kRenderPin;
    HANDLE pin = RunningPin(pinId);
    PKSPIN kspin = StreamPin(pinId);
    // Headers sit at a stride of row.headerSize. Only sizeof(KSSTREAM_HEADER) bytes of each are
    // filled, and the rest stay zero. Writes declare 16 bytes used against a 64-byte extent.
    std::vector<UCHAR> headers(row.headerSize * row.FrameCount());
    for (ULONG i = 0; i < row.FrameCount(); ++i) {
      KSSTREAM_HEADER header{};
      header.Size = row.headerSize;
      header.FrameExtent = row.frames[i].extent;
      header.DataUsed = row.code == kWrite ? 16 : 0;
      header.Data = pages + row.frames[i].page * kPageBytes + row.frames[i].offset;
      std::memcpy(headers.data() + i * row.headerSize, &header, sizeof(header));
    }
    int passes = DriverLog().processCalls;
    // Expectations only until the close, which returns whatever frames are still out.
    Request request(this, pin, row.code, std::move(headers));
    // In a taken row, each frame becomes a clone whose data is locked by one MDL block, and
    // finishing every clone completes the request.
    if (row.status == STATUS_SUCCESS) {
      EXPECT_TRUE(Eventually([&] { return CloneCount(kspin) == row.FrameCount(); }));
      EXPECT_EQ(kernel::PoolUsageOfTag(kMdlTag).blocks, row.FrameCount()) << "each frame's data is locked";
      for (ULONG i = 0; i < row.FrameCount(); ++i) EXPECT_TRUE(FinishOldestClone(kspin, STATUS_SUCCESS));
      EXPECT_TRUE(Eventually([&] { return request.Done(); }));
    } else {
      // A refused row completes without queuing anything: nothing at the leading edge, no clones
      // and no processing pass.
      EXPECT_TRUE(Eventually([&] { return request.Done(); })) << "the request was queued";
      EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(kspin, KSSTREAM_POINTER_STATE_UNLOCKED), nullptr);
      EXPECT_EQ(CloneCount(kspin), 0u);
      EXPECT_EQ(DriverLog().processCalls, passes);
    }
    // Close returns any frame still out, and the status and MDL count are read after it, so every
    // lock a row took must be released by then.
    Close(pin);
    EXPECT_EQ(request.Wait().status, row.status);
    EXPECT_EQ(kernel::PoolUsageOfTag(kMdlTag).blocks, 0u);
  }
  munmap(pages, 3 * kPageBytes);
}

TEST_F(StreamTest, FramesStoppedOrRefusedByAStoppedPinLetGoOfTheirData) {
  HANDLE pin = RunningPin(kCapturePin);
  PKSPIN kspin = StreamPin(kCapturePin);
  Request taken(this, pin, IOCTL_KS_READ_STREAM, 2, 32);
  ASSERT_TRUE(Eventually([&] { return CloneCount(kspin) == 2; }));
  // Two clones hold two MDL blocks. Stopping cancels the request and frees both, and a frame the
  // stopped pin refuses never takes a block.
  EXPECT_EQ(kernel::PoolUsageOfTag(kMdlTag).blocks, 2u);
  ASSERT_EQ(SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(taken.Wait().status, STATUS_CANCELLED);
  EXPECT_EQ(kernel::PoolUsageOfTag(kMdlTag).blocks, 0u);
  Request refused(this, pin, IOCTL_KS_READ_STREAM, 1, 32);
  EXPECT_EQ(refused.Wait().status, STATUS_INVALID_DEVICE_STATE);
  EXPECT_EQ(kernel::PoolUsageOfTag(kMdlTag).blocks, 0u);
  Close(pin);
}

}  // namespace
}  // namespace kstest
