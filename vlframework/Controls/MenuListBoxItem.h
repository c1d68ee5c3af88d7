// A row of a shown menu: a checked list row whose states the menu gives menu meanings (selected the
// highlighted item, marked an item with a submenu, blank a separator, the check box the item's check
// mark). The menu selects its looks directly and never treats a missing look as a failure.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/CheckedListBoxItem.h"

namespace VL {

class LMenuListBoxItem : public LCheckedListBoxItem {
 public:
  LMenuListBoxItem(const ConstRCPtr<LControl>& parent, const String& name) : LCheckedListBoxItem(parent, name) {}

  // The checked row's look selection; true whatever it reported.
  bool SelectItemLook(int lookIndex, bool exclusive) override;

 protected:
  ~LMenuListBoxItem() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMenuListBoxItem);
