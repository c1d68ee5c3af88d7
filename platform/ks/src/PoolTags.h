// Pool tags of the layer's own allocations, as they appear in memory ("KSdv" is the ULONG 'vdSK'), so a
// leak shows which kind of object was left.
#pragma once

#include <winnt.h>

namespace ks {

constexpr ULONG MakePoolTag(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<UCHAR>(text[0])) | static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 | static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

constexpr ULONG kTagDevice = MakePoolTag("KSdv");
constexpr ULONG kTagFactory = MakePoolTag("KSff");
constexpr ULONG kTagFilter = MakePoolTag("KSfl");
constexpr ULONG kTagPin = MakePoolTag("KSpn");
constexpr ULONG kTagBagItem = MakePoolTag("KSbg");
constexpr ULONG kTagEvent = MakePoolTag("KSev");
constexpr ULONG kTagStreamPointer = MakePoolTag("KSsp");
constexpr ULONG kTagStreamRequest = MakePoolTag("KSsr");
constexpr ULONG kTagRequestBuffer = MakePoolTag("KSrb");
constexpr ULONG kTagName = MakePoolTag("KSnm");
constexpr ULONG kTagFormat = MakePoolTag("KSfm");

}  // namespace ks
