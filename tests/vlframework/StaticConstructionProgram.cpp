// A program of its own, as the panel is one: its process-wide objects are built before main in their
// fixed order, whatever order the linker gave their units, and destroyed in the reverse order at exit.
// The check that runs last of all, after every other static destructor, ends the process with 1 when the
// order was wrong.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Application/ApplicationBase.h"
#include "Application/MFCFrameworkApp.h"
#include "Notification/Notification.h"
#include "Notification/NotificationNames.h"
#include "Notification/NotificationStatics.h"
#include "Renderer/FontRenderer/FontRegistry.h"
#include "Utilities/DebugTracer.h"
#include "Utilities/Graphics/BitmapCache.h"
#include "Utilities/ProcessObject.h"
#include "Utilities/ProcessObjects.h"

using Row = VL::ProcessObjectRow;

namespace {

// The rows this program uses, in their construction order.
const Row kRows[] = {Row::kParameterPools,
                     Row::kNotificationPoolLock,
                     Row::kNotificationQueueLock,
                     Row::kEmptyStrings,
                     Row::kDefaultCenterName,
                     Row::kLineFeed,
                     Row::kNotificationNames,
                     Row::kNotificationPool,
                     Row::kRegisteredDistributors,
                     Row::kBitmapCache,
                     Row::kFontList,
                     Row::kFontFileList,
                     Row::kFontMap,
                     Row::kKeyNameMaps,
                     Row::kDebugTracer,
                     Row::kApplication,
                     Row::kStatusBarReference,
                     Row::kNotificationCenterManagerReference,
                     Row::kFrameworkApplicationReference};
constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

bool g_failed = false;
bool g_applicationReleased = false;
int g_bitmapsDestroyed = 0;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::printf("FAILED: %s\n", what);
  g_failed = true;
}

// The pooled parameter classes share one row, one pool each: their events count once per run of them.
std::vector<VL::ProcessObjectEvent> Events() {
  std::vector<VL::ProcessObjectEvent> all(128);
  all.resize(VL::GetProcessObjectEvents(all.data(), all.size()));
  std::vector<VL::ProcessObjectEvent> events;
  for (const VL::ProcessObjectEvent& event : all) {
    bool repeat = !events.empty() && event.row == Row::kParameterPools && events.back().row == event.row &&
                  events.back().built == event.built;
    if (!repeat) events.push_back(event);
  }
  return events;
}

void PrintEvents(const std::vector<VL::ProcessObjectEvent>& events) {
  for (const VL::ProcessObjectEvent& event : events)
    std::printf("  row %d %s\n", static_cast<int>(event.row), event.built ? "built" : "destroyed");
}

// Registered before every row, so it runs after all their destructions.
class ExitCheck {
 public:
  ~ExitCheck() {
    std::vector<VL::ProcessObjectEvent> events = Events();
    Check(events.size() == 2 * kRowCount, "every row built once and destroyed once");
    for (size_t i = 0; i < kRowCount && kRowCount + i < events.size(); ++i) {
      const VL::ProcessObjectEvent& event = events[kRowCount + i];
      Check(!event.built && event.row == kRows[kRowCount - 1 - i], "destroyed in the reverse order");
    }
    Check(g_applicationReleased, "the framework application released at exit");
    Check(g_bitmapsDestroyed == 3, "a bitmap held past the cache destroyed by its last holder");
    if (g_failed) {
      PrintEvents(events);
      std::fflush(stdout);
      std::_Exit(1);
    }
    std::printf("static destruction in reverse order\n");
  }
};

__attribute__((init_priority(VL::ProcessObjectPriority(Row::kNoControlReference) - 1))) ExitCheck g_exitCheck;

class CountedBitmap : public VL::LBitmap {
 public:
  explicit CountedBitmap(const char16_t* name) : VL::LBitmap(VL::WideString(name), VL::WideString(name)) {}

 protected:
  ~CountedBitmap() override { ++g_bitmapsDestroyed; }
};

// Still held when the cache goes at exit, and released only after it.
__attribute__((init_priority(VL::ProcessObjectPriority(Row::kNoControlReference) - 1)))
VL::RCPtr<VL::LBitmap> g_heldBitmap;

}  // namespace

class LApplication : public VL::LApplicationBase<LApplication> {
 public:
  LApplication() : LApplicationBase(VL::LControlFactory::Create(VL::WideString(u"Test")), nullptr, VL::WideString()) {}
  // What the host's Run makes; this program makes its application itself.
  static VL::RCPtr<LApplication> Create(const VL::RCPtr<VL::LControlFactory>&, const VL::ConstRCPtr<VL::LStringTable>&,
                                        const VL::WideString&) {
    return new LApplication;
  }

  VL::WideString GetSettingsVersion() override { return VL::WideString(); }
  VL::WideString GetMainControlName() override { return VL::WideString(); }
  int GetSettingsFile(int) override { return 0; }
  int GetRendererType() override { return 1; }
  bool CanExit() override { return true; }

 private:
  ~LApplication() override {
    // Released first at exit: everything built before main is still there to use.
    Check(!VL::IsProcessObjectAlive(Row::kFrameworkApplicationReference), "its reference goes first");
    for (Row row : kRows) {
      if (row != Row::kFrameworkApplicationReference)
        Check(VL::IsProcessObjectAlive(row), "every other row alive while the application goes");
    }
    VL::GetDebugTracer().TraceLine(1, "application released");
    g_applicationReleased = true;
  }
};

VL_CLASS_NAME(LApplication);
VL_FRAMEWORK_APPLICATION(LApplication);

int main() {
  std::vector<VL::ProcessObjectEvent> events = Events();
  Check(events.size() == kRowCount, "every row built before main");
  for (size_t i = 0; i < kRowCount && i < events.size(); ++i)
    Check(events[i].built && events[i].row == kRows[i], "built in the rows' order");

  // The shared empty strings hold the buffers of the strings' function-level empty strings: one of each.
  Check(VL::WideString().GetBuffer() == VL::GetEmptyWideString().GetBuffer(), "one wide empty string");
  Check(VL::NarrowString().GetBuffer() == VL::GetEmptyNarrowString().GetBuffer(), "one narrow empty string");
  Check(AfxGetApp() == &GetFrameworkHost(), "the host is the process's application object");
  Check(GetFrameworkHost().IsHost() && GetFrameworkHost().IsFirstInstance(), "the host's construction state");
  Check(VL::GetBitmapCache().empty() && VL::LFont::GetFontList().GetCount() == 0 &&
            VL::GetFontFileList().GetCount() == 0 && VL::GetFontMap().GetCount() == 0,
        "the caches start empty");

  // What the run leaves behind is released by the static destruction.
  GetFrameworkApplication() = new LApplication;
  VL::RCPtr<VL::LFontFileInfo> file = VL::LFontFileInfo::AddEntry();
  VL::GetFontMap().Insert(VL::LFont::GetFont(u"Arial", 8.0f, 0), file);
  // A bitmap that only the cache holds leaves it and is destroyed; a name is cached once.
  VL::RCPtr<VL::LBitmap> bitmap(new CountedBitmap(u"knob.png"));
  Check(VL::AddToBitmapCache(*bitmap), "a bitmap cached");
  Check(!VL::AddToBitmapCache(*VL::RCPtr<VL::LBitmap>(new CountedBitmap(u"knob.png"))), "a name cached once");
  Check(g_bitmapsDestroyed == 1, "the refused bitmap destroyed with its holder");
  bitmap = nullptr;
  Check(VL::GetBitmapCache().empty() && g_bitmapsDestroyed == 2, "the cache let its last bitmap go");
  g_heldBitmap = new CountedBitmap(u"held.png");
  Check(VL::AddToBitmapCache(*g_heldBitmap), "a bitmap still held at exit");
  VL::LNotification::EnablePool(true);
  VL::LNotification::Create(VL::NID_IDLE, nullptr);  // spent at once: it waits in the pool
  Check(VL::LNotification::GetPoolCount() == 1, "a notification in the pool");
  Check(VL::GetDefaultNotificationCenterName() == u"application", "the default center's name");
  if (g_failed) {
    PrintEvents(events);
    return 1;
  }
  std::printf("static construction in order\n");
  return 0;
}
