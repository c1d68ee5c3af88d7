/*
 * Publishes KS filter factories for the device and keeps the bookkeeping of opened filters.
 * PublishFilterFactory turns a display name into a reference string, creates the factory, writes
 * its interface registry values, sets its interface state and gives the caller's object to the
 * factory's bag. OpenFilterContext and CloseFilterContext are a create and close dispatch pair.
 * Open allocates a FilterContext owned by the filter's bag, counts the filter in the device's
 * openFilterCount and links it into a list the caller supplies, under a lock the caller supplies.
 * Close unlinks it and drops the count.
 */
#include "FilterFactoryRegistration.h"

#include <new>
#include <winerror.h>

#include "DeviceContext.h"
#include "FilterContext.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"

namespace {

// The KS proxy, which serves a factory's interfaces to user mode.
constexpr WCHAR kProxyClsid[] = u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";

// Byte size of a NUL-terminated string including its terminator, as REG_SZ wants: "ab" gives (2 +
// 1) * 2 = 6.
ULONG TextBytes(PCWSTR text) {
  ULONG length = 0;
  while (text[length] != 0) ++length;
  return (length + 1) * sizeof(WCHAR);
}

}  // namespace

VOID WriteFilterInterfaceValues(PKSFILTERFACTORY factory, PCWSTR name) {
  PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(factory);
  HANDLE key = nullptr;
  // Without a symbolic link or a writable interface key, nothing is written and no error is
  // reported.
  if (link == nullptr || !NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(link, KEY_WRITE, &key))) return;
  UNICODE_STRING value;
  RtlInitUnicodeString(&value, u"CLSID");
  // Without the proxy the name would name nothing a client can open.
  if (NT_SUCCESS(ZwSetValueKey(key, &value, 0, REG_SZ, const_cast<PWCHAR>(kProxyClsid), sizeof(kProxyClsid)))) {
    RtlInitUnicodeString(&value, u"FriendlyName");
    ZwSetValueKey(key, &value, 0, REG_SZ, const_cast<PWCHAR>(name), TextBytes(name));
  }
  // The key is closed whether or not either value could be written.
  ZwClose(key);
}

namespace {

// Bag free callback. The object was built with placement new in pool memory, so its destructor
// runs by hand before the pool is freed under the tag it was allocated with.
VOID FreeFilterContext(PVOID object) {
  auto* context = static_cast<FilterContext*>(object);
  context->~FilterContext();
  ExFreePoolWithTag(context, POOL_TAG_OBJECT);
}

}  // namespace

VOID FilterReferenceString(PCWSTR name, PWCHAR reference) {
  ULONG length = 0;
  // Only the first FILTER_REFERENCE_CHARS characters are examined, so `reference` never needs more
  // than that plus its NUL. For example, "My Out 1-2" becomes "MYOUT12", because spaces and the
  // hyphen are dropped.
  for (ULONG i = 0; i < FILTER_REFERENCE_CHARS && name[i] != 0; ++i) {
    WCHAR c = name[i];
    if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
    if (c == 0x00A0) c = u'_';
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_') reference[length++] = c;
  }
  reference[length] = 0;
}

NTSTATUS PublishFilterFactory(DeviceContext* context, const KSFILTER_DESCRIPTOR* descriptor, PCWSTR name,
                              BOOLEAN enable, PVOID object, PFNKSFREE free, PKSFILTERFACTORY* factory) {
  WCHAR reference[FILTER_REFERENCE_CHARS + 1];
  FilterReferenceString(name, reference);
  *factory = nullptr;
  NTSTATUS status = KsCreateFilterFactory(context->FunctionalDevice(), descriptor, reference, nullptr,
                                          KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, factory);
  // The object is freed here on failure, so the caller must not touch it after the call, whatever
  // the result.
  if (!NT_SUCCESS(status) || *factory == nullptr) {
    free(object);
    return E_FAIL;
  }
  WriteFilterInterfaceValues(*factory, name);
  // A failure here leaves the factory in place with its interfaces off: it counts as disabled.
  status = KsFilterFactorySetDeviceClassesState(*factory, enable);
  // The device mutex is held while the object joins the factory's bag and, on failure, while the
  // factory's create items are removed again.
  KsAcquireDevice(context->device);
  if (NT_SUCCESS(KsAddItemToObjectBag((*factory)->Bag, object, free))) {
    (*factory)->Context = object;
  } else {
    // Freeing the create items that carry this factory as their context takes the factory off the
    // device; the caller then gets a null factory.
    KsFreeObjectCreateItemsByContext(*static_cast<KSDEVICE_HEADER*>(context->FunctionalDevice()->DeviceExtension),
                                     *factory);
    *factory = nullptr;
    free(object);
    status = STATUS_INSUFFICIENT_RESOURCES;
  }
  KsReleaseDevice(context->device);
  // Success needs both the interface state and the bag. Any other outcome becomes E_FAIL, even
  // though a factory whose state alone failed is still handed back.
  return NT_SUCCESS(status) ? STATUS_SUCCESS : E_FAIL;
}

NTSTATUS OpenFilterContext(PKSFILTER filter, FilterListNode** list, PKSPIN_LOCK lock) {
  DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(filter));
  if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FilterContext), POOL_TAG_OBJECT);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* context = new (memory) FilterContext();
  context->filter = filter;
  context->openPins = 0;
  context->capturePins = nullptr;
  context->renderPins = nullptr;
  KeInitializeSpinLock(&context->pinListLock);
  KsAcquireControl(filter);
  const NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, FreeFilterContext);
  KsReleaseControl(filter);
  if (!NT_SUCCESS(status)) {
    // The context is not in the bag yet, so it is freed directly rather than by the bag.
    FreeFilterContext(context);
    return status;
  }
  filter->Context = context;
  // The filter is counted before it is listed. A filter whose node cannot be allocated is still
  // counted, and CloseFilterContext still decrements it.
  InterlockedIncrement(&device->openFilterCount);
  if (auto* node = static_cast<FilterListNode*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FilterListNode), POOL_TAG_OBJECT))) {
    node->filter = filter;
    QueuedSpinLock hold(lock);
    node->next = *list;
    *list = node;
  }
  return STATUS_SUCCESS;
}

VOID CloseFilterContext(PKSFILTER filter, FilterListNode** list, PKSPIN_LOCK lock) {
  DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(filter));
  if (device == nullptr) return;
  FilterListNode* found = nullptr;
  {
    QueuedSpinLock hold(lock);
    // Walking pointers to links makes unlinking the head the same assignment as unlinking an inner
    // node. Only the first node for this filter is removed.
    for (FilterListNode** link = list; *link != nullptr; link = &(*link)->next) {
      if ((*link)->filter == filter) {
        found = *link;
        *link = found->next;
        break;
      }
    }
  }
  // The node is freed only after the lock is dropped.
  if (found != nullptr) ExFreePoolWithTag(found, POOL_TAG_OBJECT);
  InterlockedDecrement(&device->openFilterCount);
}
