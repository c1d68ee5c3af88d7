#include "DeviceClockFollower.h"

namespace {

// The first measurement and the longest: each is twice the one before, so the step gets finer as the
// bounds close on the device's position, and the longest still follows a clock that changes its pace
// (8 s at high speed, 65 s at full speed).
constexpr ULONG kFirstMeasurement = 128;
constexpr ULONG kLongestMeasurement = 1u << 16;

}  // namespace

void DeviceClockFollower::Restart(ULONG rate, ULONG intervalsPerSecond) {
  nominalStep_ =
      static_cast<LONGLONG>((static_cast<ULONGLONG>(rate) << 32) / (intervalsPerSecond == 0 ? 1 : intervalsPerSecond));
  step_ = nominalStep_;
  slack_ = 0;
  low_ = 0;
  high_ = kOneSample - 1;
  settling_ = kSettlePackets;
  measurement_ = kFirstMeasurement;
  sinceLast_ = 0;
  StartMeasurement();
}

void DeviceClockFollower::Jumped() {
  // A clock that jumped for a moment: where it stands now is unknown, and the packet is no measure of its
  // pace (the measurement leaves it out, and may be off by half a sample more for it).
  low_ = 0;
  high_ = kOneSample - 1;
  uncertainty_ += kOneSample / 2;
}

void DeviceClockFollower::StartMeasurement() {
  corrections_ = 0;
  startWidth_ = Width();
  uncertainty_ = startWidth_ / 2;
  measured_ = 0;
}

void DeviceClockFollower::EndMeasurement() {
  // The measurement is off by how far the middles at its start and end may be from the device's position.
  const LONGLONG uncertainty = uncertainty_ + Width() / 2;
  // The device's clock over the measurement, against the nominal rate, in all.
  const LONGLONG offNominal = corrections_ + static_cast<LONGLONG>(measured_) * (step_ - nominalStep_);
  if (offNominal <= uncertainty && offNominal >= -uncertainty) {
    step_ = nominalStep_;
    slack_ = 0;
  } else {
    step_ += corrections_ / static_cast<LONGLONG>(measured_);
    slack_ = uncertainty / static_cast<LONGLONG>(measured_) + 1;
  }
  StartMeasurement();
  if (measurement_ < kLongestMeasurement) measurement_ *= 2;
  sinceLast_ = 0;
}
