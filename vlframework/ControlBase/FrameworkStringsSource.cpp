/*
 * Holds the one installed string-table source; each lookup calls it again, and a missing source or
 * a null result yields a new empty table.
 */
#include "ControlBase/FrameworkStringsSource.h"

#include <utility>

namespace VL {
namespace {

constinit FrameworkStringsSource g_source = nullptr;

}  // namespace

FrameworkStringsSource SetFrameworkStringsSource(FrameworkStringsSource source) {
  return std::exchange(g_source, source);
}

RCPtr<LStringTable> GetFrameworkStrings() {
  RCPtr<LStringTable> table = g_source != nullptr ? g_source() : RCPtr<LStringTable>();
  return table ? table : LStringTable::Create();
}

}  // namespace VL
