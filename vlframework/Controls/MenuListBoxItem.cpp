/*
 * A menu row's look selection always reports success.
 */
#include "Controls/MenuListBoxItem.h"

namespace VL {

bool LMenuListBoxItem::SelectItemLook(int lookIndex, bool exclusive) {
  LCheckedListBoxItem::SelectItemLook(lookIndex, exclusive);
  return true;
}

}  // namespace VL
