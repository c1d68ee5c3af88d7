// One wave filter factory: the complete kernel-streaming descriptor set of one wave filter (filter, pins,
// data ranges, topology), built from a WaveFilterDescription, and the factory made from it. The object
// lives in its factory's object bag and goes with the factory. All wave factories carry one reference GUID,
// by which the factory rebuild finds them among the device's factories.
#pragma once

#include <ntddk.h>

#include <ks.h>
#include <ksmedia.h>

#include "WaveFilterDescription.h"

class DeviceContext;

// The reference GUID of every wave filter: {3E85B0C4-7A21-4D6F-B590-2C4F8E1D6A37}.
extern const GUID WaveFilterReferenceGuid;

enum WaveFilterType : ULONG {
  WaveFilterTypeCapture = 1,
  WaveFilterTypeRender = 2,
  WaveFilterTypeSpdifCapture = 4,
  WaveFilterTypeSpdifRender = 5,
};

// The data range sets of a factory; a factory fills only those its type uses.
enum WaveRangeSet : ULONG {
  WaveRangesCapturePcm = 0,
  WaveRangesRenderPcm = 1,
  WaveRangesSpdif = 2,
  WaveRangeSetCount = 3,
};

// The pin of a type-5 filter that carries the non-PCM formats.
constexpr ULONG WAVE_SPDIF_PIN_ID = 1;

class WaveFilterFactory {
 public:
  // Passive level, the device mutex held. Builds the descriptors and the factory, writes its interface's
  // values and turns its interfaces on (or off) as the description says. Null when channelCount is 0, pool
  // runs out or the factory cannot be made; a factory whose interfaces could not be set is kept (it counts
  // as disabled).
  static WaveFilterFactory* Create(DeviceContext* device, const WaveFilterDescription& description);
  // The wave factory object of a KS factory, or null for another factory or one without its object.
  static WaveFilterFactory* FromFactory(PKSFILTERFACTORY factory);
  // The wave factory object of an open filter's or pin's factory.
  static WaveFilterFactory* OfFilter(PKSFILTER filter);
  // Upper case letters, digits and "_" of the name (a no-break space becomes "_"), at most 32 looked at.
  static VOID ReferenceString(const WCHAR* name, WCHAR (&out)[WAVE_FILTER_NAME_CHARS + 1]);
  static WaveFilterType TypeOf(LONG kind, UCHAR direction);

  virtual ~WaveFilterFactory();

  // Moves the filter's rate range and channel count in every range of all three sets (a matched
  // description brings its rates and channels along).
  VOID UpdateRanges(ULONG minRate, ULONG maxRate, ULONG channelCount);
  // The pin id of the filter's bridge pin.
  ULONG BridgePinId() const { return pinCount - 1; }

  PKSFILTERFACTORY factory;
  // Set when the rebuild re-enabled the factory's interfaces, cleared when it disabled them.
  UCHAR enabled;
  WaveFilterDescription description;
  KSFILTER_DESCRIPTOR* filterDescriptor;
  KSPIN_DESCRIPTOR_EX* pins;
  ULONG pinCount;
  struct RangeSet {
    ULONG count;
    KSDATARANGE_AUDIO* items;
    PKSDATARANGE* pointers;
  } ranges[WaveRangeSetCount];

 private:
  explicit WaveFilterFactory(const WaveFilterDescription& source);
  WaveFilterFactory(const WaveFilterFactory&) = delete;
  WaveFilterFactory& operator=(const WaveFilterFactory&) = delete;

  static VOID FreeFromBag(PVOID object);
  bool BuildDescriptors();
  bool BuildRangeSet(WaveRangeSet set, const GUID* const (*formats)[2], ULONG count, ULONG maxBits);
  VOID FillStreamingPin(KSPIN_DESCRIPTOR_EX* pin, bool capture, WaveRangeSet set);
  VOID FillBridgePin(KSPIN_DESCRIPTOR_EX* pin, bool capture);
};
