/*
 * Derives the device's wave and MIDI filter factories from the hub's configurations.
 * RebuildWaveFactories reads the audio configuration and disables the wave factories; with S/PDIF
 * following the outputs, it instead keeps only the S/PDIF render factory and moves its channel. It
 * then describes each stereo pair or named group and each direction's multichannel filter.
 * EnsureWaveFactory re-enables a disabled factory matching each description, or retires a disabled
 * namesake and creates a new one. Calls above passive level go to a work item that holds the
 * remove lock. Walks of the device's factories hold the device mutex. MIDI factories come from
 * pairing port ids.
 */
#include "FilterFactorySet.h"

#include <ks.h>
#include <ntstrsafe.h>

#include <ControlFilterRecords.h>

#include "DeviceContext.h"
#include "DeviceFilters.h"
#include "MidiFilter.h"
#include "MidiHub.h"
#include "HardwareModel.h"
#include "PinNames.h"
#include "PoolTags.h"
#include "StreamHub.h"
#include "WaveFilterFactory.h"
#include "WavePin.h"

namespace {

constexpr WCHAR kBrand[] = u"Vorlane";
// Names are formatted into at most 64 bytes: 31 characters and the NUL.
constexpr size_t kNameBytes = WAVE_FILTER_NAME_CHARS * sizeof(WCHAR);

// Pool packet for the rebuild work item: the work item to free and the device whose remove lock
// QueueRebuild took.
struct RebuildWork {
  PIO_WORKITEM workItem;
  DeviceContext* context;
};

// Name formats, longest first: the next is tried when the previous overflows the name.
struct NameFormats {
  const WCHAR* withBrand;
  const WCHAR* shorter;
  const WCHAR* withoutBrand;
};
// Pair formats take the brand, the product and the two channel numbers; the last form drops the
// brand.
const NameFormats kRenderPair = {u"%s %s Stereo Out %d-%d", u"%s %s Out %d-%d", u"%s Out %d-%d"};
const NameFormats kCapturePair = {u"%s %s Stereo In %d-%d", u"%s %s In %d-%d", u"%s In %d-%d"};
const NameFormats kRenderMulti = {u"%s %s Multichannel Out", u"%s %s Multi Out", u"%s Multi Out"};
const NameFormats kCaptureMulti = {u"%s %s Multichannel In", u"%s %s Multi In", u"%s Multi In"};

// Both S/PDIF kinds count as S/PDIF for the filter's kind, its name and its pin-name category.
bool IsSpdif(ULONG kind) { return kind == CHANNEL_KIND_SPDIF || kind == CHANNEL_KIND_SPDIF_OUTPUT; }

// A channel pair's name: first channel a = first + 1, b = first + 2.
VOID NamePair(WCHAR* name, const NameFormats& formats, PCWSTR product, ULONG first) {
  const int a = static_cast<int>(first + 1), b = static_cast<int>(first + 2);
  // Only a truncation moves on to the next format; success or any other failure stops. The last
  // format is kept as far as it fits. For first = 2, a render name ends "Stereo Out 3-4".
  if (RtlStringCbPrintfW(name, kNameBytes, formats.withBrand, kBrand, product, a, b) != STATUS_BUFFER_OVERFLOW) return;
  if (RtlStringCbPrintfW(name, kNameBytes, formats.shorter, kBrand, product, a, b) != STATUS_BUFFER_OVERFLOW) return;
  RtlStringCbPrintfW(name, kNameBytes, formats.withoutBrand, product, a, b);
}

VOID NameMulti(WCHAR* name, const NameFormats& formats, PCWSTR product) {
  if (RtlStringCbPrintfW(name, kNameBytes, formats.withBrand, kBrand, product) != STATUS_BUFFER_OVERFLOW) return;
  if (RtlStringCbPrintfW(name, kNameBytes, formats.shorter, kBrand, product) != STATUS_BUFFER_OVERFLOW) return;
  RtlStringCbPrintfW(name, kNameBytes, formats.withoutBrand, product);
}

// Group names have only two forms: with the brand and without it.
VOID NameGroup(WCHAR* name, PCWSTR product, PCWSTR group) {
  if (RtlStringCbPrintfW(name, kNameBytes, u"%s %s %s", kBrand, product, group) != STATUS_BUFFER_OVERFLOW) return;
  RtlStringCbPrintfW(name, kNameBytes, u"%s %s", product, group);
}

// The pin-name category of the n-th line pair met (0-based).
const GUID* LinePairCategory(ULONG n) {
  // Each line pair takes the next row from PIN_NAME_LINE_1_2, and every pair from
  // PIN_NAME_LINE_9_10 on shares that row.
  const ULONG row = n < PIN_NAME_LINE_9_10 - PIN_NAME_LINE_1_2 ? PIN_NAME_LINE_1_2 + n : PIN_NAME_LINE_9_10;
  return &PinNameCategories[row].category;
}

// One direction's channels as the rebuild reads them.
struct DirectionChannels {
  ULONG count;
  const ULONG* kinds;
  ULONG groupCount;
  const ULONG* groupChannels;
  const WCHAR* const* groupNames;
  const GUID* const* groupCategories;
};

DirectionChannels Channels(const AudioConfiguration& configuration, bool capture) {
  if (capture) {
    return {configuration.inputChannels, configuration.inputKinds, configuration.inputGroupCount,
            configuration.inputGroupChannels, configuration.inputGroupNames, configuration.inputGroupCategories};
  }
  return {configuration.outputChannels, configuration.outputKinds, configuration.outputGroupCount,
          configuration.outputGroupChannels, configuration.outputGroupNames, configuration.outputGroupCategories};
}

// A configuration without a kinds array reads every channel as kind 0.
ULONG KindAt(const DirectionChannels& channels, ULONG index) { return channels.kinds ? channels.kinds[index] : 0; }

WaveFilterDescription BaseDescription(DeviceContext* context, const AudioConfiguration& configuration, bool capture) {
  WaveFilterDescription description{};
  description.osVersion = GetOsVersion(context);
  description.direction = capture ? WaveFilterCapture : WaveFilterRender;
  // The first and last entries serve as the minimum and maximum, so the rates are taken as
  // ascending. With no rates, both are 0.
  description.minRate = configuration.rateCount ? configuration.rates[0] : 0;
  description.maxRate = configuration.rateCount ? configuration.rates[configuration.rateCount - 1] : 0;
  description.enable = 1;
  return description;
}

// The stereo pairs or named groups of one direction.
VOID EnsureDirectionFilters(DeviceContext* context, const AudioConfiguration& configuration, bool capture,
                            ULONG maxOutputs) {
  const DirectionChannels channels = Channels(configuration, capture);
  PCWSTR product = context->model->ModelGetProductNameW();
  // Groups are used only when the configuration has both a group count and a channel-count array;
  // otherwise the direction is cut into stereo pairs.
  const bool grouped = channels.groupCount != 0 && channels.groupChannels != nullptr;
  ULONG linePairs = 0;
  // c is the next channel not yet covered and advances by each filter's channel count; in group
  // mode the loop also ends after the last group. Example: six outputs without groups, four line
  // and two S/PDIF, give filters at channels 0, 2 and 4. The first two take the first two
  // line-pair categories, and the third takes the S/PDIF category and kind.
  for (ULONG c = 0, g = 0; c < channels.count && (!grouped || g < channels.groupCount); ++g) {
    WaveFilterDescription description = BaseDescription(context, configuration, capture);
    // A filter's kind comes from its first channel only.
    const ULONG kind = KindAt(channels, c);
    description.firstChannel = c;
    description.kind = IsSpdif(kind) ? WaveFilterKindSpdif : WaveFilterKindLine;
    description.hasSpdif = !capture && IsSpdif(kind);
    if (grouped) {
      description.channelCount = channels.groupChannels[g];
      NameGroup(description.name, product, channels.groupNames ? channels.groupNames[g] : u"");
      // A group or line pair is the default render output only when it is the first one and both
      // the configuration and the product have at most two outputs. Otherwise the render
      // multichannel filter takes that role.
      description.mainOutput = !capture && g == 0 && channels.count <= 2 && maxOutputs <= 2;
      description.pinNameGuid = channels.groupCategories ? channels.groupCategories[g] : nullptr;
    } else {
      description.channelCount = 2;
      NamePair(description.name, capture ? kCapturePair : kRenderPair, product, c);
      // S/PDIF pairs take no line-pair category, so line numbering carries on past them.
      if (IsSpdif(kind)) {
        description.pinNameGuid = &PinNameCategories[PIN_NAME_SPDIF].category;
      } else {
        description.mainOutput = !capture && linePairs == 0 && channels.count <= 2 && maxOutputs <= 2;
        description.pinNameGuid = LinePairCategory(linePairs++);
      }
    }
    EnsureWaveFactory(context, &description);
    // A group of no channels would never move on.
    if (description.channelCount == 0) break;
    c += description.channelCount;
  }
}

// One filter over all of a direction's channels, when it has more than a pair.
VOID EnsureMultichannelFilter(DeviceContext* context, const AudioConfiguration& configuration, bool capture) {
  const DirectionChannels channels = Channels(configuration, capture);
  if (channels.count <= 2) return;
  WaveFilterDescription description = BaseDescription(context, configuration, capture);
  NameMulti(description.name, capture ? kCaptureMulti : kRenderMulti, context->model->ModelGetProductNameW());
  description.channelCount = channels.count;
  // The render multichannel filter exists only above two channels, while a pair or group is the
  // main output only at two or fewer, so the two never both claim it.
  description.mainOutput = !capture;
  description.pinNameGuid = &PinNameCategories[PIN_NAME_MULTICHANNEL].category;
  // -1 means no line or S/PDIF channel seen yet. Line channels alone give Line, S/PDIF channels
  // alone give Spdif, a mix gives Mixed, and neither gives Line. Other channel kinds leave the
  // value unchanged.
  LONG kind = -1;
  for (ULONG c = 1; c < channels.count; ++c) {
    const ULONG channelKind = KindAt(channels, c);
    if (channelKind == CHANNEL_KIND_LINE) {
      kind = kind == -1 || kind == WaveFilterKindLine ? WaveFilterKindLine : WaveFilterKindMixed;
    } else if (IsSpdif(channelKind)) {
      kind = kind == -1 || kind == WaveFilterKindSpdif ? WaveFilterKindSpdif : WaveFilterKindMixed;
      if (!capture) description.hasSpdif = 1;
    }
  }
  description.kind = kind == -1 ? WaveFilterKindLine : kind;
  EnsureWaveFactory(context, &description);
}

// With S/PDIF following the outputs only the S/PDIF render filter stays, its first channel moved to the
// end of the outputs.
VOID KeepSpdifFollowingOutputs(DeviceContext* context, ULONG outputs) {
  PKSDEVICE device = context->device;
  KsAcquireDevice(device);
  // Children that are not wave factories are skipped; the device mutex covers the whole walk.
  for (PVOID child = KsGetFirstChild(device); child; child = KsGetNextSibling(child)) {
    WaveFilterFactory* factory = WaveFilterFactory::FromFactory(static_cast<PKSFILTERFACTORY>(child));
    if (!factory) continue;
    if (factory->description.kind == WaveFilterKindSpdif && factory->description.direction == WaveFilterRender) {
      if (factory->description.firstChannel == outputs) continue;
      factory->description.firstChannel = outputs;
      for (PVOID filter = KsGetFirstChild(child); filter; filter = KsGetNextSibling(filter)) {
        // Each filter's control mutex is held while its S/PDIF pins get the new first channel, so
        // streams already open follow the moved layout.
        KsFilterAcquireControl(static_cast<PKSFILTER>(filter));
        for (PKSPIN pin = KsFilterGetFirstChildPin(static_cast<PKSFILTER>(filter), WAVE_SPDIF_PIN_ID); pin;
             pin = KsPinGetNextSiblingPin(pin)) {
          if (WavePin* wave = WavePin::FromPin(pin)) wave->SetFirstChannel(outputs);
        }
        KsFilterReleaseControl(static_cast<PKSFILTER>(filter));
      }
    } else if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory->factory, FALSE))) {
      factory->enabled = 0;
    }
  }
  KsReleaseDevice(device);
}

// Runs at passive level on the delayed work queue, and a device that is no longer started is left
// alone. The remove lock is released last, after the work item and the packet are freed, so the
// device stays valid for the whole routine.
VOID RebuildWorkItem(PDEVICE_OBJECT, PVOID context) {
  auto* work = static_cast<RebuildWork*>(context);
  DeviceContext* device = work->context;
  if (device->IsStarted()) RebuildWaveFactories(device);
  IoFreeWorkItem(work->workItem);
  ExFreePoolWithTag(work, POOL_TAG_DEVICE_WORK);
  ReleaseRemoveLock(device);
}

VOID QueueRebuild(DeviceContext* context) {
  // A device that can no longer take its remove lock gets no rebuild.
  if (!AcquireRemoveLock(context)) return;
  // rebuildPending stays 1 until a rebuild clears it, or until queueing fails below.
  InterlockedExchange(&context->rebuildPending, 1);
  auto* work = static_cast<RebuildWork*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(RebuildWork), POOL_TAG_DEVICE_WORK));
  PIO_WORKITEM workItem = work ? IoAllocateWorkItem(context->FunctionalDevice()) : nullptr;
  if (!workItem) {
    // Dropped: the next start or configuration change rebuilds.
    if (work) ExFreePoolWithTag(work, POOL_TAG_DEVICE_WORK);
    InterlockedExchange(&context->rebuildPending, 0);
    ReleaseRemoveLock(context);
    return;
  }
  work->workItem = workItem;
  work->context = context;
  IoQueueWorkItem(workItem, RebuildWorkItem, DelayedWorkQueue, work);
}

// Two names are equal when they match through their NUL, or through all WAVE_FILTER_NAME_CHARS
// characters without one.
bool SameName(const WCHAR* a, const WCHAR* b) {
  for (ULONG i = 0; i < WAVE_FILTER_NAME_CHARS; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

bool Matches(const WaveFilterFactory& factory, const WaveFilterDescription& description) {
  const WaveFilterDescription& own = factory.description;
  // Pin-name GUIDs match when the pointers are the same (including both null) or both point to
  // equal GUIDs.
  const bool sameGuid = own.pinNameGuid == description.pinNameGuid ||
                        (own.pinNameGuid && description.pinNameGuid && *own.pinNameGuid == *description.pinNameGuid);
  // First channel, rates and channel count are left out: EnsureWaveFactory moves a matching
  // factory to the new values rather than making another factory.
  return SameName(own.name, description.name) && own.kind == description.kind &&
         own.mainOutput == description.mainOutput && own.direction == description.direction &&
         own.hasSpdif == description.hasSpdif && sameGuid;
}

// A disabled factory of the same name whose description no longer matches (the filter changed its role, say
// it is no longer the default output) holds the reference string the new one needs: its create item goes,
// and the factory with it once its last filter closed. The device mutex is held.
VOID RetireNamesake(DeviceContext* context, const WaveFilterDescription& description) {
  PKSDEVICE device = context->device;
  for (PVOID child = KsGetFirstChild(device); child; child = KsGetNextSibling(child)) {
    WaveFilterFactory* factory = WaveFilterFactory::FromFactory(static_cast<PKSFILTERFACTORY>(child));
    // Only a disabled factory qualifies, and only the first with the name is retired. The same
    // name yields the same reference string, so the old create item has to go before the new
    // factory is created.
    if (!factory || factory->enabled || !SameName(factory->description.name, description.name)) continue;
    KsFreeObjectCreateItemsByContext(*static_cast<KSDEVICE_HEADER*>(context->FunctionalDevice()->DeviceExtension),
                                     child);
    return;
  }
}

// The device's view of the set: every call goes to the set's function for that device.
class FactorySetForDevices final : public DeviceFilters {
 public:
  VOID RebuildAll(DeviceContext* context) override { RebuildFilterFactories(context); }
  VOID RebuildWave(DeviceContext* context) override { RebuildWaveFactories(context); }
};

}  // namespace

DeviceFilters* FilterFactorySetForDevices() {
  // A function-local static: one object for the whole driver, built on the first call.
  static FactorySetForDevices set;
  return &set;
}

VOID RebuildFilterFactories(DeviceContext* context) {
  RebuildWaveFactories(context);
  RebuildMidiFactories(context);
}

VOID RebuildMidiFactories(DeviceContext* context) {
  if (!context->midiHub) return;
  MidiConfiguration midi;
  context->midiHub->GetConfiguration(&midi);
  const LONG* inputs = midi.inputIds;
  const LONG* outputs = midi.outputIds;
  // A missing id array counts as no ports of that direction.
  const ULONG inputCount = inputs ? midi.inputCount : 0;
  const ULONG outputCount = outputs ? midi.outputCount : 0;
  // An input and an output with one id are one two-way filter; every other published port has its own.
  for (ULONG j = 0; j < outputCount; ++j) {
    if (outputs[j] < 0) continue;
    LONG pair = -1;
    for (ULONG i = 0; i < inputCount && pair < 0; ++i) {
      if (inputs[i] == outputs[j]) pair = static_cast<LONG>(i);
    }
    MidiFilterFactory::Create(context, pair >= 0 ? MidiFilterBoth : MidiFilterOutput, pair, static_cast<LONG>(j));
  }
  for (ULONG i = 0; i < inputCount; ++i) {
    if (inputs[i] < 0) continue;
    bool paired = false;
    // An input whose id matches any output was already published as part of a two-way filter
    // above.
    for (ULONG j = 0; j < outputCount && !paired; ++j) paired = outputs[j] == inputs[i];
    if (!paired) MidiFilterFactory::Create(context, MidiFilterInput, static_cast<LONG>(i), -1);
  }
}

VOID RebuildWaveFactories(DeviceContext* context) {
  // Creating and switching factories here is done only at passive level; from a higher IRQL the
  // rebuild is queued instead.
  if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
    QueueRebuild(context);
    return;
  }
  if (!context->hub || !context->model) return;
  AudioConfiguration configuration;
  context->hub->GetConfiguration(&configuration);
  // Here the factories are not all disabled: KeepSpdifFollowingOutputs keeps the S/PDIF render
  // factory at its new first channel and disables the rest.
  if (configuration.spdifFollowsOutputs) {
    KeepSpdifFollowingOutputs(context, configuration.outputChannels);
    InterlockedExchange(&context->rebuildPending, 0);
  } else {
    DisableWaveFactories(context);
  }
  ULONG maxOutputs, maxInputs;
  context->model->ModelGetMaxChannels(&maxOutputs, &maxInputs);
  // Render comes before capture, and in each direction the pairs or groups come before the
  // multichannel filter. maxOutputs matters only for the render main output.
  EnsureDirectionFilters(context, configuration, false, maxOutputs);
  EnsureMultichannelFilter(context, configuration, false);
  EnsureDirectionFilters(context, configuration, true, maxOutputs);
  EnsureMultichannelFilter(context, configuration, true);
  // Once every description has been handed on, pending is cleared and control clients are told
  // through FireControlEvent.
  InterlockedExchange(&context->rebuildPending, 0);
  FireControlEvent(context, KSPROPSETID_DriverControl);
}

VOID EnsureWaveFactory(DeviceContext* context, const WaveFilterDescription* description) {
  PKSDEVICE device = context->device;
  KsAcquireDevice(device);
  bool found = false;
  for (PVOID child = KsGetFirstChild(device); child && !found; child = KsGetNextSibling(child)) {
    WaveFilterFactory* factory = WaveFilterFactory::FromFactory(static_cast<PKSFILTERFACTORY>(child));
    // Only disabled factories are candidates, so a factory already re-enabled in this rebuild is
    // never reused for a second, identical description.
    if (!factory || factory->enabled || !Matches(*factory, *description)) continue;
    found = true;
    factory->description.firstChannel = description->firstChannel;
    factory->UpdateRanges(description->minRate, description->maxRate, description->channelCount);
    // A factory whose interfaces cannot be turned on stays marked disabled, though it keeps the
    // new ranges.
    if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory->factory, TRUE))) factory->enabled = 1;
  }
  if (!found) {
    // RetireNamesake runs here because the device mutex it needs is held.
    RetireNamesake(context, *description);
    WaveFilterFactory::Create(context, *description);
  }
  KsReleaseDevice(device);
}

VOID DisableWaveFactories(DeviceContext* context) {
  PKSDEVICE device = context->device;
  KsAcquireDevice(device);
  for (PVOID child = KsGetFirstChild(device); child; child = KsGetNextSibling(child)) {
    WaveFilterFactory* factory = WaveFilterFactory::FromFactory(static_cast<PKSFILTERFACTORY>(child));
    // The flag is cleared only on success, so a factory that could not be turned off stays marked
    // enabled and is never picked by EnsureWaveFactory.
    if (factory && NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory->factory, FALSE))) factory->enabled = 0;
  }
  KsReleaseDevice(device);
}
