// The kernel's registry calls, served by the machine's registry store (<sim/RegistryStore.h>): what the
// driver writes here is what user mode reads under HKEY_LOCAL_MACHINE. Kernel names are full paths
// ("\Registry\Machine\Software\..."); the kernel always sees the native view, so it reaches the 32-bit
// view by its explicit Wow6432Node path. Every call runs at PASSIVE_LEVEL.
//
// Key handles live in the machine's handle table; ZwClose closes them like any other handle.
#pragma once

#include <km/UnicodeString.h>

typedef struct _OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;  // a key handle that ObjectName is relative to, or null for a full path
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

#define OBJ_INHERIT 0x00000002L
#define OBJ_PERMANENT 0x00000010L
#define OBJ_EXCLUSIVE 0x00000020L
#define OBJ_CASE_INSENSITIVE 0x00000040L
#define OBJ_OPENIF 0x00000080L
#define OBJ_OPENLINK 0x00000100L
#define OBJ_KERNEL_HANDLE 0x00000200L
#define OBJ_FORCE_ACCESS_CHECK 0x00000400L

#define InitializeObjectAttributes(p, n, a, r, s) \
  do {                                            \
    (p)->Length = sizeof(OBJECT_ATTRIBUTES);      \
    (p)->RootDirectory = (r);                     \
    (p)->Attributes = (a);                        \
    (p)->ObjectName = (n);                        \
    (p)->SecurityDescriptor = (s);                \
    (p)->SecurityQualityOfService = NULL;         \
  } while (0)

// A driver may pass a class the registry does not serve (ZwQueryValueKey answers STATUS_INVALID_INFO_CLASS): the
// fixed underlying type makes every int a value of the enum, where without it a number past the named ones
// would be no valid value at all.
typedef enum _KEY_VALUE_INFORMATION_CLASS : int {
  KeyValueBasicInformation,
  KeyValueFullInformation,
  KeyValuePartialInformation,
} KEY_VALUE_INFORMATION_CLASS;

typedef struct _KEY_VALUE_BASIC_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG NameLength;  // bytes
  WCHAR Name[1];
} KEY_VALUE_BASIC_INFORMATION, *PKEY_VALUE_BASIC_INFORMATION;

typedef struct _KEY_VALUE_FULL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataOffset;  // from the start of the record
  ULONG DataLength;
  ULONG NameLength;  // bytes
  WCHAR Name[1];
} KEY_VALUE_FULL_INFORMATION, *PKEY_VALUE_FULL_INFORMATION;

typedef struct _KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
} KEY_VALUE_PARTIAL_INFORMATION, *PKEY_VALUE_PARTIAL_INFORMATION;

typedef enum _KEY_INFORMATION_CLASS {
  KeyBasicInformation,
  KeyNodeInformation,
  KeyFullInformation,
} KEY_INFORMATION_CLASS;

typedef struct _KEY_BASIC_INFORMATION {
  LARGE_INTEGER LastWriteTime;  // the store keeps no write times: always 0
  ULONG TitleIndex;
  ULONG NameLength;  // bytes
  WCHAR Name[1];
} KEY_BASIC_INFORMATION, *PKEY_BASIC_INFORMATION;

// Query and enumeration calls answer with *ResultLength = the size the whole record needs, and
// STATUS_BUFFER_TOO_SMALL when Length cannot hold the record's fixed part (nothing written), or
// STATUS_BUFFER_OVERFLOW when it holds the fixed part but not the name or data (the fixed part written).
NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes);
// Creates only the last name of the path: its parent must exist (STATUS_OBJECT_NAME_NOT_FOUND).
// *disposition, when given: REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Keys are never volatile.
NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                     ULONG titleIndex, PUNICODE_STRING keyClass, ULONG createOptions, PULONG disposition);
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation,
                         ULONG length, PULONG resultLength);
NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                       ULONG dataSize);
// KeyBasicInformation only. STATUS_NO_MORE_ENTRIES past the last sub-key.
NTSTATUS ZwEnumerateKey(HANDLE keyHandle, ULONG index, KEY_INFORMATION_CLASS keyInformationClass,
                        PVOID keyInformation, ULONG length, PULONG resultLength);
// STATUS_OBJECT_NAME_NOT_FOUND when the key has no such value.
NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName);
// The key must have no sub-keys (STATUS_CANNOT_DELETE); the handle still needs ZwClose.
NTSTATUS ZwDeleteKey(HANDLE keyHandle);
NTSTATUS ZwClose(HANDLE handle);

// RelativeTo of the Rtl registry routines; Path is appended to the base with a '\' between.
#define RTL_REGISTRY_ABSOLUTE 0    // Path is a full kernel path
#define RTL_REGISTRY_SERVICES 1    // \Registry\Machine\System\CurrentControlSet\Services
#define RTL_REGISTRY_CONTROL 2     // \Registry\Machine\System\CurrentControlSet\Control
#define RTL_REGISTRY_WINDOWS_NT 3  // \Registry\Machine\Software\Microsoft\Windows NT\CurrentVersion
#define RTL_REGISTRY_DEVICEMAP 4   // \Registry\Machine\Hardware\DeviceMap
#define RTL_REGISTRY_USER 5        // the current user's key
#define RTL_REGISTRY_MAXIMUM 6
#define RTL_REGISTRY_HANDLE 0x40000000  // Path is a key handle
#define RTL_REGISTRY_OPTIONAL 0x80000000

typedef NTSTATUS (*PRTL_QUERY_REGISTRY_ROUTINE)(PWSTR valueName, ULONG valueType, PVOID valueData,
                                                ULONG valueLength, PVOID context, PVOID entryContext);

typedef struct _RTL_QUERY_REGISTRY_TABLE {
  PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
  ULONG Flags;
  PWSTR Name;
  PVOID EntryContext;
  ULONG DefaultType;
  PVOID DefaultData;
  ULONG DefaultLength;
} RTL_QUERY_REGISTRY_TABLE, *PRTL_QUERY_REGISTRY_TABLE;

#define RTL_QUERY_REGISTRY_SUBKEY 0x00000001
#define RTL_QUERY_REGISTRY_TOPKEY 0x00000002
#define RTL_QUERY_REGISTRY_REQUIRED 0x00000004
#define RTL_QUERY_REGISTRY_NOVALUE 0x00000008
#define RTL_QUERY_REGISTRY_NOEXPAND 0x00000010
#define RTL_QUERY_REGISTRY_DIRECT 0x00000020
#define RTL_QUERY_REGISTRY_DELETE 0x00000040
#define RTL_QUERY_REGISTRY_TYPECHECK 0x00000100
// With TYPECHECK the entry's DefaultType carries the type the value must have in its top byte.
#define RTL_QUERY_REGISTRY_TYPECHECK_SHIFT 24
#define RTL_QUERY_REGISTRY_TYPECHECK_MASK (0xffu << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT)

// Reads the table's entries from one key; the table ends at an entry with neither QueryRoutine nor
// Name. Direct entries only (RTL_QUERY_REGISTRY_DIRECT, with REQUIRED, NOEXPAND and TYPECHECK): anything
// else answers STATUS_NOT_IMPLEMENTED before reading. With TYPECHECK a value (or default) of another type
// than the one in DefaultType's top byte fails the query with STATUS_OBJECT_TYPE_MISMATCH before anything
// is stored. For a direct entry, EntryContext receives:
// - REG_SZ, REG_EXPAND_SZ (not expanded), REG_MULTI_SZ: a UNICODE_STRING. With a Buffer, the text and a
//   NUL must fit in MaximumLength (else STATUS_BUFFER_TOO_SMALL); without one a pool buffer is made for
//   it (release with RtlFreeUnicodeString).
// - other data of at most 4 bytes: stored at EntryContext.
// - longer data: EntryContext starts with a LONG buffer size. Negative: the data alone, in -size bytes.
//   Positive: a ULONG data length, a ULONG type, then the data, in size bytes. Too small:
//   STATUS_BUFFER_TOO_SMALL.
// A missing value takes the entry's default (DefaultType not REG_NONE; a string default with
// DefaultLength 0 is measured), else fails a REQUIRED entry with STATUS_OBJECT_NAME_NOT_FOUND, else is
// skipped with EntryContext untouched.
NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE queryTable, PVOID context,
                                PVOID environment);
// Creates the key when missing (its parent must exist, as for ZwCreateKey) and sets the value.
NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType, PVOID valueData,
                               ULONG valueLength);
// STATUS_SUCCESS when the key exists.
NTSTATUS RtlCheckRegistryKey(ULONG relativeTo, PWSTR path);
