// The panel's process-wide objects: built before main, in one fixed order whatever library owns them and
// whatever order the linker puts their units in, and destroyed in the reverse order at exit.
//
// Each object is a function-level static of its owner's accessor, wrapped in ProcessObject, and the owner's
// unit names its row with VL_BUILD_PROCESS_OBJECT. Before main, the run-time calls the accessors row by row
// (the rows are init priorities, ordered across every unit of the program); an object that some code uses
// earlier, during the construction of an earlier row, is simply built then, once. Every object is destroyed
// in the reverse order of its construction, so an object may use at exit whatever was built before it.
// Rows are built on the main thread before any other thread exists.
//
// A row belongs to the program only when its owner's unit is linked in, that is when something uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace VL {

// Construction order. Whatever another object may use while it is destroyed is built before it, so it is
// still there: allocators, locks and the shared empty strings first, then the names and registries, the
// tracer, and the program's host, whose members may hold skins, fonts and notifications. References that
// start empty need no construction; their rows only place the release of what they hold at exit, first of
// all, except the null references of the first two rows, released last.
enum class ProcessObjectRow : uint16_t {
  kNoControlReference = 1,
  kNoRootWindowReference,
  kParameterPools,          // VL::ReuseAllocator<P,4> of the pooled parameter classes
  kNotificationPoolLock,    // the notification pool's critical section
  kNotificationQueueLock,   // the one critical section of every notification queue
  kEmptyStrings,            // the shared empty wide and narrow strings
  kDisplayVersionName,      // "DisplayVersion"
  kCursorNames,             // "UI_CURSOR_..."
  kDefaultCenterName,       // "application"
  kLineFeed,                // "\n" of the font text layout
  kNotificationNames,       // the interned notification names
  kNotificationPool,        // spent notifications
  kRegisteredDistributors,  // distributors holding registrations
  kBitmapCache,             // bitmap name -> VL::LBitmap
  kFontList,                // the shared VL::LFont objects
  kFontFileList,            // VL::LFontFileInfo of the installed fonts
  kFontMap,                 // VL::LFont -> VL::LFontFileInfo
  kKeyNameMaps,             // key names by name and by key code
  kDebugTracer,             // VL::DebugTracer
  kApplication,             // VL::MFCFrameworkApp<LApplication>, the process's CWinApp
  kNullReferences,          // the other null holders
  kStatusBarReference,
  kEngineRootModuleReference,
  kNotificationCenterManagerReference,
  kFrameworkApplicationReference,  // LApplication: released first at exit
  kEnd
};

// The init priority of a row: after the C++ run-time's own (up to 100), before every unit's plain statics.
constexpr int ProcessObjectPriority(ProcessObjectRow row) { return 1000 + static_cast<int>(row); }

// What happened to the rows so far, in order: a row counts as built once its object is complete, and as
// destroyed when its destruction starts.
struct ProcessObjectEvent {
  ProcessObjectRow row;
  bool built;
};
// Copies at most `capacity` of the events to `out` and returns how many there are.
size_t GetProcessObjectEvents(ProcessObjectEvent* out, size_t capacity);
// True from the row's construction to the start of its destruction. Code that may run at exit asks this
// before it uses an object of a later row.
bool IsProcessObjectAlive(ProcessObjectRow row);

void NoteProcessObject(ProcessObjectRow row, bool built);

// One row's object, its construction and destruction noted. Only ever a function-level static.
template <class T>
class ProcessObject {
 public:
  template <class... A>
  explicit ProcessObject(ProcessObjectRow row, A&&... arguments) : row_(row), object_(std::forward<A>(arguments)...) {
    NoteProcessObject(row_, true);
  }
  ~ProcessObject() { NoteProcessObject(row_, false); }
  ProcessObject(const ProcessObject&) = delete;
  ProcessObject& operator=(const ProcessObject&) = delete;

  T& operator*() { return object_; }
  T* operator->() { return &object_; }

 private:
  ProcessObjectRow row_;
  T object_;
};

// Calls an accessor from the static construction.
class ProcessObjectBuilder {
 public:
  explicit ProcessObjectBuilder(void (*build)()) { build(); }
};

}  // namespace VL

// At namespace scope in the accessor's unit: `accessor` is called at `row`'s place before main.
#define VL_BUILD_PROCESS_OBJECT(row, accessor)                                                          \
  __attribute__((init_priority(::VL::ProcessObjectPriority(::VL::ProcessObjectRow::row)))) static const \
      ::VL::ProcessObjectBuilder vlProcessObjectBuilder_##row([] { static_cast<void>(accessor()); })
