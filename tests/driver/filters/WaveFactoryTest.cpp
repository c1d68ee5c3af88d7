// The wave filter factories and the factory set on the driver of a simulated machine: the descriptors each
// filter type gets, the reference strings and interface values, and which factories a rebuild leaves
// enabled for a configuration.
#include <DeviceContext.h>
#include <FilterFactorySet.h>
#include <HardwareModel.h>
#include <PinNames.h>
#include <StreamHub.h>
#include <WaveFilterFactory.h>
#include <gtest/gtest.h>
#include <km/Registry.h>
#include <km/UserIo.h>
#include <km/Verifier.h>
#include <ks.h>
#include <ksmedia.h>
#include <sim/Clock.h>

#include <SimulatedMachine.h>

#include "WaveTestControls.h"

#include <string>
#include <vector>

namespace {

// Descriptions default to kWindows7; rows built with kXp expect the fixed legacy bridge names
// instead of a pin-name GUID.
constexpr ULONG kVista = 0x06000000;
constexpr ULONG kWindows7 = 0x06010000;
constexpr ULONG kXp = 0x05010000;
// Indexes PinNameCategories directly by row and returns that row's category GUID, so a row such as
// PIN_NAME_LINE_1_2 + 1 selects the next entry of the table.
const GUID& PinName(ULONG row) { return PinNameCategories[row].category; }

WaveFilterDescription Description(const char16_t* name, LONG kind, UCHAR direction, UCHAR mainOutput = 0,
                                  UCHAR hasSpdif = 0, ULONG osVersion = kWindows7) {
  WaveFilterDescription description{};
  description.osVersion = osVersion;
  // At most WAVE_FILTER_NAME_CHARS - 1 characters are copied into the value-initialized array, so
  // the name always keeps a terminating zero.
  std::u16string(name).copy(description.name, WAVE_FILTER_NAME_CHARS - 1);
  description.channelCount = 2;
  description.kind = kind;
  description.mainOutput = mainOutput;
  description.direction = direction;
  description.hasSpdif = hasSpdif;
  description.pinNameGuid = &PinName(PIN_NAME_LINE_1_2);
  description.minRate = 44100;
  description.maxRate = 96000;
  description.enable = 1;
  return description;
}

class WaveFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machine_.Ready()); }
  // Unload reports false when pool blocks remain, so every test must leave nothing allocated by
  // tag.
  void TearDown() override { EXPECT_TRUE(machine_.Unload()) << "no pool left by tag"; }

  // The KS device is found from the machine's top device object; Context then reads the driver's
  // context from it.
  PKSDEVICE Device() { return KsGetDeviceForDeviceObject(static_cast<PDEVICE_OBJECT>(machine_.TopDevice())); }
  DeviceContext* Context() { return DeviceContext::FromDevice(Device()); }

  // Walks the device's child factories under the device mutex, which serializes the walk with
  // factory creation and rebuilds; FromFactory yields null for children that are not wave
  // factories, so those are skipped.
  std::vector<WaveFilterFactory*> WaveFactories() {
    std::vector<WaveFilterFactory*> found;
    KsAcquireDevice(Device());
    for (PVOID child = KsGetFirstChild(Device()); child; child = KsGetNextSibling(child)) {
      if (auto* factory = WaveFilterFactory::FromFactory(static_cast<PKSFILTERFACTORY>(child))) found.push_back(factory);
    }
    KsReleaseDevice(Device());
    return found;
  }
  // The factories of a direction whose interfaces are on, in creation order. A factory just created is on
  // though its mark is clear: ask the interfaces.
  std::vector<WaveFilterFactory*> Enabled(bool capture) {
    std::vector<std::u16string> live = kernel::DeviceInterfacePaths(KSCATEGORY_AUDIO);
    std::vector<WaveFilterFactory*> enabled;
    for (WaveFilterFactory* factory : WaveFactories()) {
      WCHAR reference[WAVE_FILTER_NAME_CHARS + 1];
      WaveFilterFactory::ReferenceString(factory->description.name, reference);
      const std::u16string suffix = u"\\" + std::u16string(reference);
      bool on = false;
      for (const std::u16string& path : live) {
        // Suffix test, e.g. a path ending in "\TESTLINEOUT34" matches the factory whose name is
        // "Test Line Out 3-4".
        on = on || (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0);
      }
      // Direction alone decides the side: anything not WaveFilterCapture is listed as render.
      if (on && (factory->description.direction == WaveFilterCapture) == capture) enabled.push_back(factory);
    }
    return enabled;
  }
  // Factory creation runs under the device mutex, as the walk above does.
  WaveFilterFactory* Create(const WaveFilterDescription& description) {
    KsAcquireDevice(Device());
    WaveFilterFactory* factory = WaveFilterFactory::Create(Context(), description);
    KsReleaseDevice(Device());
    return factory;
  }
  // Applies the product's configuration with the outputs and inputs replaced, and lets the rebuild run.
  void ApplyChannels(std::vector<ULONG> outputs, std::vector<ULONG> inputs) {
    outputKinds_ = std::move(outputs);
    inputKinds_ = std::move(inputs);
    AudioConfiguration configuration;
    Context()->hub->GetConfiguration(&configuration);
    configuration.sequence += 1;
    configuration.outputChannels = static_cast<ULONG>(outputKinds_.size());
    configuration.outputKinds = outputKinds_.data();
    configuration.inputChannels = static_cast<ULONG>(inputKinds_.size());
    configuration.inputKinds = inputKinds_.data();
    ASSERT_GE(Context()->model->ModelApplyAudioConfig(&configuration), 0);
    kernel::Drain();
  }

  // Declared before machine_, so the manual clock exists for the machine's whole life and is torn
  // down after it.
  sim::ManualClockScope clock_;
  machine::SimulatedMachine machine_;
  // Backing storage for the kind arrays handed to the model by ApplyChannels.
  std::vector<ULONG> outputKinds_, inputKinds_;
};

// ---- descriptors by filter type ----

struct PinExpect {
  KSPIN_DATAFLOW flow;
  KSPIN_COMMUNICATION communication;
  std::vector<GUID> subFormats;  // of its ranges, in order
};

struct TypeRow {
  const char* what;
  WaveFilterDescription description;
  // Tests index the bridge as the last pin descriptor, so rows must list it last.
  std::vector<PinExpect> pins;  // the bridge pin last
  GUID bridgeCategory;
  GUID bridgeName;
  // Compared with the filter's second category; the first is always expected to be
  // KSCATEGORY_AUDIO.
  GUID secondCategory;  // of the filter: render or capture
  std::vector<GUID> nodes;
  std::vector<KSTOPOLOGY_CONNECTION> connections;
};

const GUID kPcm = KSDATAFORMAT_SUBTYPE_PCM, kAc3 = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL,
           kWma = KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO, kAnalog = KSDATAFORMAT_SUBTYPE_ANALOG;
// Marks a connection end at a filter pin rather than a node: {F, 0, 0, 1} runs from filter pin 0
// into pin 1 of node 0.
constexpr ULONG F = KSFILTER_NODE;
const GUID kLegacyRenderName = {0x185FEDF7, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
const GUID kLegacyCaptureName = {0x185FEDF9, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};

const PinExpect kRenderPcmPin{KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, {kPcm, kPcm}};
const PinExpect kCapturePcmPin{KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, {kPcm, kPcm}};
const PinExpect kRenderBridge{KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, {kAnalog}};
const PinExpect kCaptureBridge{KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, {kAnalog}};
// Render: streaming pin 0 feeds node 0, whose output reaches bridge pin 1; capture runs the other
// way, from bridge pin 1 through node 0 to pin 0.
const std::vector<KSTOPOLOGY_CONNECTION> kRenderWiring = {{F, 0, 0, 1}, {0, 0, F, 1}};
const std::vector<KSTOPOLOGY_CONNECTION> kCaptureWiring = {{F, 1, 0, 1}, {0, 0, F, 0}};

// Each row is created on the same machine and never removed, so the names must differ to give
// distinct reference strings.
const TypeRow kTypeRows[] = {
    {"line render, the main output: a speaker", Description(u"Row Render Main", 0, 0, 1),
     {kRenderPcmPin, kRenderBridge}, KSNODETYPE_SPEAKER, PinName(1), KSCATEGORY_RENDER, {KSNODETYPE_DAC}, kRenderWiring},
    {"line render, not the main output: a line connector", Description(u"Row Render Line", 0, 0),
     {kRenderPcmPin, kRenderBridge}, KSNODETYPE_LINE_CONNECTOR, PinName(1), KSCATEGORY_RENDER, {KSNODETYPE_DAC},
     kRenderWiring},
    {"before Vista every render bridge is a speaker with the fixed name", Description(u"Row Render Xp", 0, 0, 0, 0, kXp),
     {kRenderPcmPin, kRenderBridge}, KSNODETYPE_SPEAKER, kLegacyRenderName, KSCATEGORY_RENDER, {KSNODETYPE_DAC},
     kRenderWiring},
    {"mixed render with S/PDIF channels: an S/PDIF interface", Description(u"Row Render Mixed", 3, 0, 0, 1),
     {kRenderPcmPin, kRenderBridge}, KSNODETYPE_SPDIF_INTERFACE, PinName(1), KSCATEGORY_RENDER, {KSNODETYPE_DAC},
     kRenderWiring},
    {"S/PDIF render: a PCM pin, a pin of the four non-PCM ranges, the bridge", Description(u"Row Render Spdif", 1, 0, 0, 1),
     {kRenderPcmPin, {KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, {kAc3, kAc3, kWma, kWma}}, kRenderBridge},
     KSNODETYPE_SPDIF_INTERFACE, PinName(1), KSCATEGORY_RENDER, {KSNODETYPE_DAC, KSNODETYPE_SPDIF_INTERFACE},
     {{F, 0, 0, 1}, {0, 0, F, 2}, {F, 1, 1, 1}, {1, 0, F, 2}}},
    {"line capture", Description(u"Row Capture", 0, 1), {kCapturePcmPin, kCaptureBridge}, KSNODETYPE_LINE_CONNECTOR,
     PinName(1), KSCATEGORY_CAPTURE, {KSNODETYPE_ADC}, kCaptureWiring},
    {"capture before Vista", Description(u"Row Capture Xp", 0, 1, 0, 0, kXp), {kCapturePcmPin, kCaptureBridge},
     KSNODETYPE_LINE_CONNECTOR, kLegacyCaptureName, KSCATEGORY_CAPTURE, {KSNODETYPE_ADC}, kCaptureWiring},
    {"S/PDIF capture is a capture filter", Description(u"Row Capture Spdif", 1, 1), {kCapturePcmPin, kCaptureBridge},
     KSNODETYPE_LINE_CONNECTOR, PinName(1), KSCATEGORY_CAPTURE, {KSNODETYPE_ADC}, kCaptureWiring},
    {"an unknown kind makes a capture filter", Description(u"Row Unknown Kind", 2, 0), {kCapturePcmPin, kCaptureBridge},
     KSNODETYPE_LINE_CONNECTOR, PinName(1), KSCATEGORY_CAPTURE, {KSNODETYPE_ADC}, kCaptureWiring},
};

TEST_F(WaveFactoryTest, DescriptorsByFilterType) {
  for (const TypeRow& row : kTypeRows) {
    SCOPED_TRACE(row.what);
    WaveFilterFactory* factory = Create(row.description);
    ASSERT_NE(factory, nullptr);
    const KSFILTER_DESCRIPTOR& filter = *factory->filterDescriptor;
    EXPECT_EQ(*filter.ReferenceGuid, WaveFilterReferenceGuid);
    EXPECT_EQ(filter.ComponentId->Product, factory->filterDescriptor->ComponentId->Product);
    ASSERT_EQ(filter.PinDescriptorsCount, row.pins.size());
    for (ULONG p = 0; p < filter.PinDescriptorsCount; ++p) {
      SCOPED_TRACE(p);
      const KSPIN_DESCRIPTOR_EX& pin = filter.PinDescriptors[p];
      EXPECT_EQ(pin.PinDescriptor.DataFlow, row.pins[p].flow);
      EXPECT_EQ(pin.PinDescriptor.Communication, row.pins[p].communication);
      ASSERT_EQ(pin.PinDescriptor.DataRangesCount, row.pins[p].subFormats.size());
      for (ULONG r = 0; r < pin.PinDescriptor.DataRangesCount; ++r) {
        EXPECT_EQ(pin.PinDescriptor.DataRanges[r]->SubFormat, row.pins[p].subFormats[r]);
      }
      if (row.pins[p].communication == KSPIN_COMMUNICATION_SINK) {
        // Only sink pins are streaming pins; their first range is read as an audio range, where
        // PCM allows 32 bits per sample and the non-PCM formats 16.
        auto* range = reinterpret_cast<const KSDATARANGE_AUDIO*>(pin.PinDescriptor.DataRanges[0]);
        const bool pcm = range->DataRange.SubFormat == kPcm;
        EXPECT_EQ(range->MaximumChannels, 2u);
        EXPECT_EQ(range->MaximumBitsPerSample, pcm ? 32u : 16u);
        EXPECT_EQ(range->MinimumSampleFrequency, 44100u);
        EXPECT_EQ(range->MaximumSampleFrequency, 96000u);
        EXPECT_EQ(pin.Flags, pin.PinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT ? 0x00010011u : 0x00010001u);
        EXPECT_EQ(pin.InstancesPossible, 1u);
        EXPECT_EQ(pin.PinDescriptor.InterfacesCount, 2u) << "standard and looped streaming";
      }
    }
    // The bridge is taken as the last pin, matching the order in TypeRow.pins.
    const KSPIN_DESCRIPTOR& bridge = filter.PinDescriptors[filter.PinDescriptorsCount - 1].PinDescriptor;
    EXPECT_EQ(*bridge.Category, row.bridgeCategory);
    EXPECT_EQ(*bridge.Name, row.bridgeName);
    ASSERT_EQ(filter.CategoriesCount, 2u);
    EXPECT_EQ(filter.Categories[0], KSCATEGORY_AUDIO);
    EXPECT_EQ(filter.Categories[1], row.secondCategory);
    ASSERT_EQ(filter.NodeDescriptorsCount, row.nodes.size());
    for (ULONG n = 0; n < filter.NodeDescriptorsCount; ++n) EXPECT_EQ(*filter.NodeDescriptors[n].Type, row.nodes[n]);
    ASSERT_EQ(filter.ConnectionsCount, row.connections.size());
    for (ULONG c = 0; c < filter.ConnectionsCount; ++c) {
      // Compared bytewise, so all four fields of each connection must match in order.
      EXPECT_EQ(memcmp(&filter.Connections[c], &row.connections[c], sizeof(KSTOPOLOGY_CONNECTION)), 0) << "connection " << c;
    }
  }
}

// ---- names ----

TEST_F(WaveFactoryTest, ReferenceStringsKeepLettersDigitsAndUnderscores) {
  // Only letters, digits and underscores survive, uppercased; "Out 1-2" loses its space and hyphen
  // to give "OUT12", while a no-break space turns into an underscore.
  const struct {
    const char16_t* name;
    const char16_t* reference;
  } rows[] = {
      {u"Vorlane Tarvix Out 1-2", u"VORLANETARVIXOUT12"},
      {u"Out 1-2", u"OUT12"},
      {u"mixed_case\u00A0name", u"MIXED_CASE_NAME"},  // no-break space becomes "_"
      {u"\u00E9t\u00E9 #3", u"T3"},                   // other characters go
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},  // 31 characters, looked at whole
  };
  for (const auto& row : rows) {
    // One spare zero element keeps the name terminated after copying up to WAVE_FILTER_NAME_CHARS
    // characters.
    WCHAR name[WAVE_FILTER_NAME_CHARS + 1] = {};
    std::u16string(row.name).copy(name, WAVE_FILTER_NAME_CHARS);
    WCHAR reference[WAVE_FILTER_NAME_CHARS + 1];
    WaveFilterFactory::ReferenceString(name, reference);
    EXPECT_EQ(std::u16string(reference), row.reference);
  }
}

TEST_F(WaveFactoryTest, InterfaceCarriesTheProxyAndTheFullName) {
  WaveFilterFactory* factory = Create(Description(u"Test Line Out 3-4", 0, 0));
  ASSERT_NE(factory, nullptr);
  // The interface's symbolic link must carry the reference string derived from the factory's name.
  PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(factory->factory);
  ASSERT_NE(link, nullptr);
  EXPECT_NE(std::u16string(link->Buffer, link->Length / 2).find(u"\\TESTLINEOUT34"), std::u16string::npos);
  HANDLE key;
  ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(link, KEY_READ, &key), STATUS_SUCCESS);
  auto read = [&](const char16_t* value) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, value);
    UCHAR buffer[256] = {};
    ULONG length = 0;
    if (ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof(buffer), &length) != STATUS_SUCCESS) {
      return std::u16string(u"<missing>");
    }
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    // DataLength counts bytes including the terminating zero, so halving and subtracting one
    // leaves just the characters; a failed query gives "<missing>" so the comparison fails
    // readably.
    return std::u16string(reinterpret_cast<const char16_t*>(info->Data), info->DataLength / 2 - 1);
  };
  EXPECT_EQ(read(u"CLSID"), u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}");
  EXPECT_EQ(read(u"FriendlyName"), u"Test Line Out 3-4");
  ZwClose(key);

  // Zero channels must make Create fail and return null rather than build a factory.
  WaveFilterDescription none = Description(u"No Channels", 0, 0);
  none.channelCount = 0;
  EXPECT_EQ(Create(none), nullptr) << "a description of no channels makes no factory";
}

// ---- the rebuild ----

TEST_F(WaveFactoryTest, TheProductGetsOneRenderAndOneCaptureFilterAndKeepsThemAcrossRebuilds) {
  // Iteration 0 checks the factories left by driver load; iterations 1 and 2 rebuild synchronously
  // and must find the same two factories.
  for (int rebuild = 0; rebuild < 3; ++rebuild) {
    SCOPED_TRACE(rebuild);
    if (rebuild) RebuildWaveFactories(Context());
    ASSERT_EQ(WaveFactories().size(), 2u) << "a rebuild re-enables, it creates none";
    std::vector<WaveFilterFactory*> render = Enabled(false), capture = Enabled(true);
    ASSERT_EQ(render.size(), 1u);
    ASSERT_EQ(capture.size(), 1u);
    const WaveFilterDescription& out = render[0]->description;
    EXPECT_EQ(std::u16string(out.name), u"Vorlane Tarvix Stereo Out 1-2");
    EXPECT_EQ(out.mainOutput, 1);
    EXPECT_EQ(*out.pinNameGuid, PinName(PIN_NAME_LINE_1_2));
    EXPECT_EQ(out.channelCount, 2u);
    EXPECT_EQ(out.minRate, 44100u);
    EXPECT_EQ(out.maxRate, 96000u);
    const WaveFilterDescription& in = capture[0]->description;
    EXPECT_EQ(std::u16string(in.name), u"Vorlane Tarvix Stereo In 1-2");
    EXPECT_EQ(in.mainOutput, 0);
    EXPECT_EQ(*in.pinNameGuid, PinName(PIN_NAME_LINE_1_2));
    // Creation leaves enabled at 0 and a rebuild sets it to 1, which is why Enabled asks the
    // interfaces instead of this mark.
    EXPECT_EQ(render[0]->enabled, rebuild ? 1 : 0) << "creation leaves the mark clear";
  }
  // Synchronous rebuilds leave no rebuild pending.
  EXPECT_EQ(ReadAcquire(&Context()->rebuildPending), 0);
}

struct FilterExpect {
  std::u16string name;
  ULONG firstChannel;
  ULONG channels;
  UCHAR mainOutput;
  UCHAR hasSpdif;
  ULONG pinNameRow;
  // Expected pin count, including the bridge; an S/PDIF render pair adds the non-PCM pin for
  // three.
  ULONG pins;
};

// Rows apply in sequence on one machine, so each rebuild starts from the previous row's factories;
// e.g. outputs L L L L give pairs from channel 0 and 2 and a four-channel multichannel filter that
// alone is the main output.
TEST_F(WaveFactoryTest, ConfigurationsRebuildTheirFilters) {
  constexpr ULONG L = CHANNEL_KIND_LINE, S = CHANNEL_KIND_SPDIF;
  const struct {
    const char* what;
    std::vector<ULONG> outputs, inputs;
    std::vector<FilterExpect> render, capture;  // in creation order
  } rows[] = {
      {"four line outputs: two pairs, neither the default, and a default multichannel filter",
       {L, L, L, L},
       {L, L},
       {{u"Vorlane Tarvix Stereo Out 1-2", 0, 2, 0, 0, PIN_NAME_LINE_1_2, 2},
        {u"Vorlane Tarvix Stereo Out 3-4", 2, 2, 0, 0, PIN_NAME_LINE_1_2 + 1, 2},
        {u"Vorlane Tarvix Multichannel Out", 0, 4, 1, 0, PIN_NAME_MULTICHANNEL, 2}},
       {{u"Vorlane Tarvix Stereo In 1-2", 0, 2, 0, 0, PIN_NAME_LINE_1_2, 2}}},
      {"an S/PDIF pair: its own category; S/PDIF render filters take the non-PCM formats, capture ones do not",
       {L, L, S, S},
       {L, L, S, S},
       {{u"Vorlane Tarvix Stereo Out 1-2", 0, 2, 0, 0, PIN_NAME_LINE_1_2, 2},
        {u"Vorlane Tarvix Stereo Out 3-4", 2, 2, 0, 1, PIN_NAME_SPDIF, 3},
        {u"Vorlane Tarvix Multichannel Out", 0, 4, 1, 1, PIN_NAME_MULTICHANNEL, 2}},
       {{u"Vorlane Tarvix Stereo In 1-2", 0, 2, 0, 0, PIN_NAME_LINE_1_2, 2},
        {u"Vorlane Tarvix Stereo In 3-4", 2, 2, 0, 0, PIN_NAME_SPDIF, 2},
        {u"Vorlane Tarvix Multichannel In", 0, 4, 0, 0, PIN_NAME_MULTICHANNEL, 2}}},
      {"back to the product's channels: the default output again",
       {L, L},
       {L, L},
       {{u"Vorlane Tarvix Stereo Out 1-2", 0, 2, 1, 0, PIN_NAME_LINE_1_2, 2}},
       {{u"Vorlane Tarvix Stereo In 1-2", 0, 2, 0, 0, PIN_NAME_LINE_1_2, 2}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ApplyChannels(row.outputs, row.inputs);
    for (bool capture : {false, true}) {
      const std::vector<FilterExpect>& expected = capture ? row.capture : row.render;
      std::vector<WaveFilterFactory*> enabled = Enabled(capture);
      ASSERT_EQ(enabled.size(), expected.size()) << (capture ? "capture" : "render");
      for (size_t i = 0; i < expected.size(); ++i) {
        const WaveFilterDescription& got = enabled[i]->description;
        SCOPED_TRACE(testing::Message() << "filter " << i);
        EXPECT_EQ(std::u16string(got.name), expected[i].name);
        EXPECT_EQ(got.firstChannel, expected[i].firstChannel);
        // Render filters are checked through ranges[1] and capture filters through ranges[0],
        // comparing the first item's MaximumChannels with the expected channel count.
        EXPECT_EQ(enabled[i]->ranges[capture ? 0 : 1].items[0].MaximumChannels, expected[i].channels);
        EXPECT_EQ(got.mainOutput, expected[i].mainOutput);
        EXPECT_EQ(got.hasSpdif, expected[i].hasSpdif);
        EXPECT_EQ(*got.pinNameGuid, PinName(expected[i].pinNameRow));
        EXPECT_EQ(enabled[i]->pinCount, expected[i].pins);
      }
    }
  }
}

// At DISPATCH_LEVEL the rebuild is deferred to a work item, which needs the device mutex held
// here, so the pending flag stays at 1 until release and Drain let it run.
TEST_F(WaveFactoryTest, ARebuildAbovePassiveLevelWaitsForItsWorkItem) {
  const size_t before = WaveFactories().size();
  // Holding the device's mutex keeps the work item from finishing.
  KsAcquireDevice(Device());
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  RebuildWaveFactories(Context());
  KeLowerIrql(old);
  EXPECT_EQ(ReadAcquire(&Context()->rebuildPending), 1) << "pin creation waits while it is pending";
  KsReleaseDevice(Device());
  kernel::Drain();
  EXPECT_EQ(ReadAcquire(&Context()->rebuildPending), 0);
  // The deferred rebuild creates no factories and leaves exactly one render filter enabled.
  EXPECT_EQ(WaveFactories().size(), before);
  EXPECT_EQ(Enabled(false).size(), 1u);
}

}  // namespace

// ---- knobs for the user-mode tests ----

namespace wavetest {

namespace {
// Reaches the device context of a given machine the same way Device and Context do for the
// fixture.
DeviceContext* ContextOf(machine::SimulatedMachine& machine) {
  return DeviceContext::FromDevice(KsGetDeviceForDeviceObject(static_cast<PDEVICE_OBJECT>(machine.TopDevice())));
}
}  // namespace

// Writes the context's OS version directly; nothing is rebuilt here.
void SetOsVersion(machine::SimulatedMachine& machine, unsigned long version) {
  ContextOf(machine)->osVersion = version;
}

// Sets the flag with an interlocked exchange to exactly 1 or 0, the values the tests read back
// with ReadAcquire.
void SetRebuildPending(machine::SimulatedMachine& machine, bool pending) {
  InterlockedExchange(&ContextOf(machine)->rebuildPending, pending ? 1 : 0);
}

}  // namespace wavetest
