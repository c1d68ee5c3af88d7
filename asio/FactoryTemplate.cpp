/*
 * Holds the one class this server makes and finds it by class identifier with a linear search; the
 * unused column is never read here.
 */
#include "FactoryTemplate.h"

#include <iterator>

#include "AggregateAsioDevice.h"
#include "ProductGuid.h"

namespace {

const FactoryTemplate kTemplates[] = {
    // name             class identifier   create function               unused
    {u"VorlaneASIO", &CLSID_VorlaneAsio, &CreateAggregateAsioDevice, nullptr},
};

}  // namespace

const FactoryTemplate* FactoryTemplate::Find(REFCLSID clsid) {
  for (const FactoryTemplate& entry : kTemplates)
    if (*entry.clsid == clsid) return &entry;
  return nullptr;
}
