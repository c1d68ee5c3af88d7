// Fuzzes what a skin document makes of the control tree: each input is read as the skin document of a
// fresh factory with the framework's control classes, and each top-level control it names (a few at most)
// is created, laid out, given the focus and a Tab, hit by pointer moves and painted through a recording
// renderer. The shipped skin image lies beside the document, so parts that name it (C:\Fuzz\Tarvix.png:
// the document is read without a folder of its own) cut their regions from it. A skin may be refused or make nothing; a control class may refuse what it is given (a
// framework exception); nothing may crash, overflow, leak or hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "Application/FrameworkControlClasses.h"
#include "Application/KeyCode.h"
#include "Application/KeyParam.h"
#include "ControlTestSupport.h"
#include "MachineFiles.h"
#include "RecordingRenderer.h"
#include "System/RootWindow.h"
#include "Utilities/RectList.h"

namespace {

constexpr int kMaxTopLevelControls = 4;
constexpr uint32_t kVirtualKeyTab = 9;

void Exercise(VL::LControlFactory& factory, const VL::StringT<WCHAR, char>& name, const uint8_t* data, size_t size) {
  // A fresh one per input: what it records would otherwise grow for the whole run.
  test::TestWindowServices os;
  os.clientSize = {320, 240};
  VL::RCPtr<test::RecordingRenderer> renderer = test::RecordingRenderer::Create();
  VL::RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os, renderer);
  try {
    VL::ConstRCPtr<VL::LControl> control = factory.CreateControl(name, window);
    if (control) {
      window->SetRootControl(control);
      test::Place(control, 0, 0, 320, 240);
      (void)VL::RCPtr<VL::LControl>(control)->SetFocus(true);  // a skin with nothing focusable is fuzzed too
      window->OnKey(VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(kVirtualKeyTab, true, 0, 0), 0));
      for (size_t i = 0; i + 1 < size && i < 16; i += 2) window->OnMouseMove({data[i] * 320 / 256, data[i + 1] * 240 / 256}, 0);
      VL::RectList region;
      region.AddRect({0, 0, 320, 240});
      window->Paint(region);
    }
  } catch (const std::exception&) {
  }
  window->SetRootControl(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VL::RCPtr<test::TestApplication> app = [] {
    std::ifstream image(std::string(SHIPPED_RESOURCES) + "/Tarvix.png", std::ios::binary);
    std::ostringstream bytes;
    bytes << image.rdbuf();
    vltest::MakeFile(u"C:\\Fuzz\\Tarvix.png", bytes.str());
    return test::TestApplication::Create();
  }();
  app->factory = VL::LControlFactory::Create(u"Fuzz");
  VL::RegisterFrameworkControlClasses(*app->factory);
  vltest::MakeFile(u"C:\\Fuzz\\Skins.xml", std::string(reinterpret_cast<const char*>(data), size));
  app->factory->LoadSkins(u"C:\\Fuzz\\Skins.xml");
  const VL::RCPtrArray<VL::LControlDescriptor>& skins = app->factory->GetSkins();
  if (skins.GetCount() > 0) {
    const VL::RCPtrArray<VL::LControlDescriptor>& top = skins[0]->subControls;
    for (int i = 0; i < top.GetCount() && i < kMaxTopLevelControls; ++i)
      Exercise(*app->factory, top[static_cast<uint32_t>(i)]->name, data, size);
  }
  app->factory = nullptr;
  return 0;
}
