/*
 * Builds the panel test world and tears it down again. SetUp writes the library location, product
 * code and version into the registry, loads the scripted library and registers the control classes
 * with a fresh factory and root window. Start then creates the engine and the "mainControl" tree,
 * and the helpers read controls, the library's call log and its held values. TearDown undoes SetUp
 * in reverse, so Start is optional but SetUp always precedes it.
 */
#include "PanelFixture.h"

#include <winreg.h>

#include "Application/FrameworkControlClasses.h"
#include "ControlPath.h"
#include "PanelControlClasses.h"

namespace test {
namespace {

// Holds the DisplayVersion that SetUp writes and TearDown deletes.
constexpr char16_t kUninstallKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

void SetText(HKEY root, const char16_t* path, const char16_t* name, const char16_t* text) {
  HKEY key = nullptr;
  // ASSERT_EQ here returns only from SetText, not from the calling test.
  ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  // The size counts the terminator: "5.10.6029" is 9 characters plus 1, so 20 bytes.
  const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Walks the descriptor tree depth first, registering TestControl for every nested class name.
void RegisterEveryClass(VL::LControlFactory& factory, const VL::LControlDescriptor& parent) {
  for (int i = 0; i < parent.subControls.GetCount(); ++i) {
    factory.RegisterControlClass(parent.subControls[i]->className, &VL::CreateControl<TestControl>);
    RegisterEveryClass(factory, *parent.subControls[i]);
  }
}

}  // namespace

std::string Narrow(const VL::StringT<WCHAR, char>& text) { return text.ToNarrow().GetText(); }
std::string Narrow(const std::u16string& text) { return Narrow(VL::StringT<WCHAR, char>(text.c_str())); }

void PanelTest::SetUp() {
  if (withLibrary) {
    InstallHalvern(kHalvernPath);
    SetLibraryRegistryValues(kHalvernFolder, u"Halvern.dll");
    halvern.Load();
    if (withDevice) {
      ASSERT_NO_FATAL_FAILURE(ScriptDevice(halvern, device));
    }
  } else {
    // The library values are still written, but they name a folder where nothing is installed.
    SetLibraryRegistryValues(u"C:\\Nowhere", u"Halvern.dll");
  }
  SetText(HKEY_LOCAL_MACHINE, kDriverRegistryKey, u"ProductCode", u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  SetText(HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayVersion", u"5.10.6029");

  VL::RCPtr<VL::LControlFactory> factory = VL::LControlFactory::Create(u"Unnamed");
  ASSERT_EQ(factory->LoadDescriptors(u"::", 0x0409), S_OK);
  app->factory = factory;
  VL::RegisterFrameworkControlClasses(*factory);
  VL::RegisterPanelControlClasses(*factory);
  RegisterEveryClass(*factory, *factory->GetSkins()[0]);
  window = VL::LRootWindow::Create(&services);
  app->activeWindow = window;
}

void PanelTest::Start() {
  engine = LRootModuleEngine::Create();
  LRootModuleEngine::SetRootModuleEngine(engine);
  ASSERT_EQ(engine->Initialize(0), 0);
  main = VL::RCPtr<VL::LControl>(app->factory->CreateControl(VL::StringT<WCHAR, char>(u"mainControl"), window));
  ASSERT_TRUE(main);
  window->SetRootControl(main);
  Pump();
}

void PanelTest::Pump() {
  // Stops on the first pass with nothing processed, or after 100 passes, so notifications that
  // keep requeueing cannot hang the test.
  for (int pass = 0; pass < 100 && app->ProcessNotifications(false); ++pass) {
  }
}

void PanelTest::TearDown() {
  if (main) {
    // The root control is detached before it is closed, and released only after that.
    window->SetRootControl(nullptr);
    main->Close();
    main = nullptr;
  }
  app->activeWindow = nullptr;
  window = nullptr;
  LRootModuleEngine::SetRootModuleEngine(nullptr);
  engine = nullptr;
  Center()->Flush();
  // HoldCalls is reached only while the library module is loaded.
  if (halvern.module) halvern.HoldCalls(nullptr);
  halvern.Unload();
  RemoveDriverKey();
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
  ControlTest::TearDown();
}

VL::RCPtr<VL::LControl> PanelTest::Find(const char* path) const {
  return panelrun::FindControlByPath(main, path);
}

std::string PanelTest::Text(const char* path) const {
  EXPECT_TRUE(Find(path)) << path;
  return panelrun::ControlTextByPath(main, path);
}

void PanelTest::Report(ParamID id, const VL::Variant& value) { ASSERT_EQ(halvern.Report(&device, id, &value, 1), 0); }

int PanelTest::Writes(ParamID id) const {
  if (!halvern.module) return 0;
  const std::string line = "SetParamValue " + std::to_string(id) + "\n";
  const std::string log = halvern.Log() + "\n";
  int count = 0;
  // The appended "\n" lets the last log line match; the check below keeps only matches at line
  // starts. With "SetParamValue 12\nSetParamValue 123", id 12 counts 1.
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    if (at == 0 || log[at - 1] == '\n') ++count;
  }
  return count;
}

VL::Variant PanelTest::Held(ParamID id) const {
  VL::Variant value;
  // A missing export fails the expectation, and the default Variant is returned.
  const auto get = reinterpret_cast<decltype(&HVRN_GetParamValue)>(GetProcAddress(halvern.module, "HVRN_GetParamValue"));
  EXPECT_TRUE(get);
  if (get) get(&device, id, &value);
  return value;
}

}  // namespace test
