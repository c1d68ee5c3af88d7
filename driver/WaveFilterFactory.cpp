/*
 * Builds and owns the AVStream descriptors for one wave filter factory from a copy of a
 * WaveFilterDescription. Create copies the description, and BuildDescriptors chooses a layout from
 * the filter type. It then allocates the audio data ranges and pin descriptors and fills the
 * filter descriptor. PublishFilterFactory hands the object to the published factory, with
 * FreeFromBag as its release routine. FromFactory recovers the object from a KS factory only after
 * matching the reference GUID. UpdateRanges rewrites rates and channel counts in the range items
 * the pin descriptors already point to.
 */
#include "WaveFilterFactory.h"

#include "FilterFactoryRegistration.h"

#include <cstring>
#include <new>

#include "ComponentId.h"
#include "DeviceContext.h"
#include "PoolTags.h"
#include "WaveFilter.h"
#include "WaveFilterFactoryTable.h"
#include "WavePin.h"
#include "WavePinFormats.h"

// {3E85B0C4-7A21-4D6F-B590-2C4F8E1D6A37}
const GUID WaveFilterReferenceGuid = {0x3E85B0C4, 0x7A21, 0x4D6F, {0xB5, 0x90, 0x2C, 0x4F, 0x8E, 0x1D, 0x6A, 0x37}};

namespace {

// Returns the first layout whose type matches; a type with no layout falls back to the first table
// entry.
const wavetable::FilterLayout& LayoutOf(WaveFilterType type) {
  for (const wavetable::FilterLayout& layout : wavetable::kLayouts) {
    if (layout.type == type) return layout;
  }
  return wavetable::kLayouts[0];
}

// Zeroing leaves every descriptor field the fill routines skip at null or 0.
template <typename T>
T* AllocateZeroed(SIZE_T count, ULONG tag) {
  auto* block = static_cast<T*>(ExAllocatePoolWithTag(NonPagedPoolNx, count * sizeof(T), tag));
  if (block) memset(static_cast<void*>(block), 0, count * sizeof(T));
  return block;
}

}  // namespace

// ranges{} leaves every set's pointers null and count 0, so the destructor and UpdateRanges pass
// over sets that were never built.
WaveFilterFactory::WaveFilterFactory(const WaveFilterDescription& source)
    : factory(nullptr), enabled(0), description(source), filterDescriptor(nullptr), pins(nullptr), pinCount(0),
      ranges{} {}

// Frees each allocation with the tag it was allocated under: range arrays under POOL_TAG_OBJECT,
// descriptor arrays under POOL_TAG_WAVE_FILTER. Null members from a partial build are skipped.
WaveFilterFactory::~WaveFilterFactory() {
  for (RangeSet& set : ranges) {
    if (set.items) ExFreePoolWithTag(set.items, POOL_TAG_OBJECT);
    if (set.pointers) ExFreePoolWithTag(set.pointers, POOL_TAG_OBJECT);
  }
  if (pins) ExFreePoolWithTag(pins, POOL_TAG_WAVE_FILTER);
  if (filterDescriptor) ExFreePoolWithTag(filterDescriptor, POOL_TAG_WAVE_FILTER);
}

// Pairs with the placement new in Create: the destructor runs explicitly, then the pool block is
// freed. The same routine cleans up a failed build and serves as the published factory's free
// callback.
VOID WaveFilterFactory::FreeFromBag(PVOID object) {
  auto* self = static_cast<WaveFilterFactory*>(object);
  self->~WaveFilterFactory();
  ExFreePoolWithTag(self, POOL_TAG_OBJECT);
}

// Spdif maps by direction to SpdifCapture or SpdifRender. Line or Mixed with render maps to
// Render, and every other combination maps to Capture. For example, kind 3 with direction 1 gives
// Capture.
WaveFilterType WaveFilterFactory::TypeOf(LONG kind, UCHAR direction) {
  if (kind == WaveFilterKindSpdif) {
    return direction == WaveFilterCapture ? WaveFilterTypeSpdifCapture : WaveFilterTypeSpdifRender;
  }
  if ((kind == WaveFilterKindLine || kind == WaveFilterKindMixed) && direction == WaveFilterRender) {
    return WaveFilterTypeRender;
  }
  return WaveFilterTypeCapture;
}

// The output holds the name plus one character. The static_assert keeps the two buffer sizes
// equal, so FilterReferenceString cannot be handed a mismatched array.
VOID WaveFilterFactory::ReferenceString(const WCHAR* name, WCHAR (&out)[WAVE_FILTER_NAME_CHARS + 1]) {
  static_assert(WAVE_FILTER_NAME_CHARS == FILTER_REFERENCE_CHARS);
  FilterReferenceString(name, out);
}

// Context is cast only for a factory carrying WaveFilterReferenceGuid; any other factory, or a
// null one, gives null.
WaveFilterFactory* WaveFilterFactory::FromFactory(PKSFILTERFACTORY ksFactory) {
  if (!ksFactory || !ksFactory->FilterDescriptor || !ksFactory->FilterDescriptor->ReferenceGuid ||
      *ksFactory->FilterDescriptor->ReferenceGuid != WaveFilterReferenceGuid) {
    return nullptr;
  }
  return static_cast<WaveFilterFactory*>(ksFactory->Context);
}

WaveFilterFactory* WaveFilterFactory::OfFilter(PKSFILTER filter) {
  return filter ? FromFactory(KsFilterGetParentFilterFactory(filter)) : nullptr;
}

// Each formats entry is a {subformat, specifier} pair. Items and pointers are parallel arrays,
// with pointers[i] aimed at items[i].DataRange, the form the pin descriptor's DataRanges expects.
bool WaveFilterFactory::BuildRangeSet(WaveRangeSet set, const GUID* const (*formats)[2], ULONG count,
                                      ULONG maxBits) {
  RangeSet& target = ranges[set];
  target.items = AllocateZeroed<KSDATARANGE_AUDIO>(count, POOL_TAG_OBJECT);
  target.pointers = AllocateZeroed<PKSDATARANGE>(count, POOL_TAG_OBJECT);
  // Count is set only after both allocations succeed, so a half-built set reads as empty while the
  // destructor still frees whichever array exists.
  if (!target.items || !target.pointers) return false;
  target.count = count;
  for (ULONG i = 0; i < count; ++i) {
    KSDATARANGE_AUDIO& item = target.items[i];
    item.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    item.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    item.DataRange.SubFormat = *formats[i][0];
    item.DataRange.Specifier = *formats[i][1];
    item.MaximumChannels = description.channelCount;
    item.MinimumBitsPerSample = wavetable::kMinBits;
    item.MaximumBitsPerSample = maxBits;
    item.MinimumSampleFrequency = description.minRate;
    item.MaximumSampleFrequency = description.maxRate;
    target.pointers[i] = &item.DataRange;
  }
  return true;
}

// A capture streaming pin flows out of the filter and a render pin flows in. Each pin allows one
// instance and requires none.
VOID WaveFilterFactory::FillStreamingPin(KSPIN_DESCRIPTOR_EX* pin, bool capture, WaveRangeSet set) {
  pin->Dispatch = capture ? &CapturePinDispatch : &RenderPinDispatch;
  pin->AutomationTable = &WavePinAutomation;
  pin->PinDescriptor.InterfacesCount = SIZEOF_ARRAY(wavetable::kStreamingInterfaces);
  pin->PinDescriptor.Interfaces = wavetable::kStreamingInterfaces;
  pin->PinDescriptor.MediumsCount = SIZEOF_ARRAY(wavetable::kMediums);
  pin->PinDescriptor.Mediums = wavetable::kMediums;
  pin->PinDescriptor.DataRangesCount = ranges[set].count;
  pin->PinDescriptor.DataRanges = ranges[set].pointers;
  pin->PinDescriptor.DataFlow = capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
  pin->PinDescriptor.Communication = KSPIN_COMMUNICATION_SINK;
  pin->PinDescriptor.Category = &KSCATEGORY_AUDIO;
  pin->PinDescriptor.Name = nullptr;
  pin->Flags = capture ? wavetable::kCapturePinFlags : wavetable::kRenderPinFlags;
  pin->InstancesPossible = 1;
  pin->InstancesNecessary = 0;
  pin->AllocatorFraming = &wavetable::kFraming;
  pin->IntersectHandler = capture ? CapturePinIntersect : RenderPinIntersect;
}

// The bridge pin flows opposite to the streaming pins and takes no communication.
VOID WaveFilterFactory::FillBridgePin(KSPIN_DESCRIPTOR_EX* pin, bool capture) {
  pin->PinDescriptor.InterfacesCount = SIZEOF_ARRAY(wavetable::kBridgeInterfaces);
  pin->PinDescriptor.Interfaces = wavetable::kBridgeInterfaces;
  pin->PinDescriptor.MediumsCount = SIZEOF_ARRAY(wavetable::kMediums);
  pin->PinDescriptor.Mediums = wavetable::kMediums;
  pin->PinDescriptor.DataRangesCount = SIZEOF_ARRAY(wavetable::kBridgeRanges);
  pin->PinDescriptor.DataRanges = wavetable::kBridgeRanges;
  pin->PinDescriptor.DataFlow = capture ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
  pin->PinDescriptor.Communication = KSPIN_COMMUNICATION_NONE;
  // Below the Vista threshold both directions use fixed legacy names and ignore pinNameGuid.
  const bool vista = description.osVersion >= wavetable::kVistaVersion;
  if (capture) {
    pin->PinDescriptor.Category = &KSNODETYPE_LINE_CONNECTOR;
    pin->PinDescriptor.Name = vista ? description.pinNameGuid : &wavetable::kLegacyCaptureBridgeName;
    return;
  }
  if (!vista) {
    pin->PinDescriptor.Category = &KSNODETYPE_SPEAKER;
    pin->PinDescriptor.Name = &wavetable::kLegacyRenderBridgeName;
    return;
  }
  // On Vista and later, mainOutput takes priority. For example, a Mixed filter with hasSpdif and
  // mainOutput both 1 is a speaker, and with mainOutput 0 it is an S/PDIF interface.
  if (description.mainOutput) {
    pin->PinDescriptor.Category = &KSNODETYPE_SPEAKER;
  } else if (description.kind == WaveFilterKindSpdif || (description.kind == WaveFilterKindMixed && description.hasSpdif)) {
    pin->PinDescriptor.Category = &KSNODETYPE_SPDIF_INTERFACE;
  } else {
    pin->PinDescriptor.Category = &KSNODETYPE_LINE_CONNECTOR;
  }
  pin->PinDescriptor.Name = description.pinNameGuid;
}

bool WaveFilterFactory::BuildDescriptors() {
  // layout.capture, not description.direction directly, chooses between the capture and render PCM
  // range sets.
  const wavetable::FilterLayout& layout = LayoutOf(TypeOf(description.kind, description.direction));
  const WaveRangeSet pcm = layout.capture ? WaveRangesCapturePcm : WaveRangesRenderPcm;
  if (!BuildRangeSet(pcm, wavetable::kPcmFormats, SIZEOF_ARRAY(wavetable::kPcmFormats), wavetable::kPcmMaxBits)) {
    return false;
  }
  // Only the SpdifRender type builds the S/PDIF range set.
  if (layout.type == WaveFilterTypeSpdifRender &&
      !BuildRangeSet(WaveRangesSpdif, wavetable::kSpdifFormats, SIZEOF_ARRAY(wavetable::kSpdifFormats),
                     wavetable::kSpdifMaxBits)) {
    return false;
  }
  filterDescriptor = AllocateZeroed<KSFILTER_DESCRIPTOR>(1, POOL_TAG_WAVE_FILTER);
  pins = AllocateZeroed<KSPIN_DESCRIPTOR_EX>(layout.pinCount, POOL_TAG_WAVE_FILTER);
  // On failure pinCount stays 0. Create then frees through FreeFromBag whatever was already
  // allocated.
  if (!filterDescriptor || !pins) return false;
  pinCount = layout.pinCount;
  for (ULONG i = 0; i < pinCount; ++i) {
    // Only the pin BridgePinId names becomes the bridge pin; every other index becomes a streaming
    // pin.
    if (i == BridgePinId()) {
      FillBridgePin(&pins[i], layout.capture);
    } else {
      // In an SpdifRender filter, only WAVE_SPDIF_PIN_ID gets the S/PDIF ranges; every other
      // streaming pin gets PCM.
      const bool spdifPin = layout.type == WaveFilterTypeSpdifRender && i == WAVE_SPDIF_PIN_ID;
      FillStreamingPin(&pins[i], layout.capture, spdifPin ? WaveRangesSpdif : pcm);
    }
  }
  KSFILTER_DESCRIPTOR& filter = *filterDescriptor;
  filter.Dispatch = &WaveFilterDispatch;
  filter.AutomationTable = &WaveFilterAutomation;
  filter.Version = KSFILTER_DESCRIPTOR_VERSION;
  filter.Flags = 0;
  // This GUID is what FromFactory checks before trusting a factory's Context.
  filter.ReferenceGuid = &WaveFilterReferenceGuid;
  filter.PinDescriptorsCount = pinCount;
  filter.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
  filter.PinDescriptors = pins;
  filter.CategoriesCount = layout.categoryCount;
  filter.Categories = layout.categories;
  filter.NodeDescriptorsCount = layout.nodeCount;
  filter.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
  filter.NodeDescriptors = layout.nodes;
  filter.ConnectionsCount = layout.connectionCount;
  filter.Connections = layout.connections;
  filter.ComponentId = &DriverComponentId;
  return true;
}

// The pin descriptors hold pointers into these items, so new values take effect without rebuilding
// descriptors. Sets never built have count 0 and are skipped.
VOID WaveFilterFactory::UpdateRanges(ULONG minRate, ULONG maxRate, ULONG channelCount) {
  for (RangeSet& set : ranges) {
    for (ULONG i = 0; i < set.count; ++i) {
      set.items[i].MinimumSampleFrequency = minRate;
      set.items[i].MaximumSampleFrequency = maxRate;
      set.items[i].MaximumChannels = channelCount;
    }
  }
}

WaveFilterFactory* WaveFilterFactory::Create(DeviceContext* device, const WaveFilterDescription& description) {
  // A channel count of 0 means no filter, so nothing is allocated.
  if (description.channelCount == 0) return nullptr;
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(WaveFilterFactory), POOL_TAG_OBJECT);
  if (!memory) return nullptr;
  // The zeroing happens before the constructor runs.
  memset(memory, 0, sizeof(WaveFilterFactory));
  auto* self = new (memory) WaveFilterFactory(description);
  // The copy is the one every later match and pin reads: keep its name terminated whatever came in.
  self->description.name[WAVE_FILTER_NAME_CHARS - 1] = 0;

  if (!self->BuildDescriptors()) {
    FreeFromBag(self);
    return nullptr;
  }
  PKSFILTERFACTORY created = nullptr;
  // On success the published factory owns the object and frees it through FreeFromBag.
  PublishFilterFactory(device, self->filterDescriptor, self->description.name, self->description.enable, self,
                       FreeFromBag, &created);
  // The object is the factory's from here on, or gone with a factory that could not be completed.
  if (!created) return nullptr;
  // The KS factory is recorded only after publication succeeds.
  self->factory = created;
  return self;
}
