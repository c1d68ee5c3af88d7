// The panel's pages as the program builds them: the shipped skin and string tables in the headless test
// application, the framework's and the panel's control classes (a test control for the classes the
// framework does not build yet), the engine on the scripted Halvern, and the skin's "mainControl" made in
// a root window kept in memory. The default center is drained as the idle pass drains it.
#pragma once

#include <string>

#include "ControlFixture.h"
#include "HalvernTestSupport.h"
#include "RootModuleEngine.h"

namespace test {

class PanelTest : public ControlTest {
 protected:
  // The library installed with one scripted unit, the product's version in the registry, the skin loaded.
  void SetUp() override;
  void TearDown() override;

  // The engine started as the application starts it, then the main control built and the default center
  // drained until it is empty.
  void Start();
  // Notification passes until the queues are empty (bounded).
  void Pump();
  // The control at a path of names below the main control ("viewDevice/labelAttachedState").
  VL::RCPtr<VL::LControl> Find(const char* path) const;
  std::string Text(const char* path) const;
  // The unit reports a value from the library's thread; the callbacks have run when it returns.
  void Report(ParamID id, const VL::Variant& value);
  // How many writes of the identifier reached the library.
  int Writes(ParamID id) const;
  // The value the unit holds now, as the library answers it (empty when it answers nothing).
  VL::Variant Held(ParamID id) const;

  ScriptedHalvern halvern;
  DeviceRecord device = Record(0x10);
  bool withDevice = true;
  bool withLibrary = true;
  TestWindowServices services;
  VL::RCPtr<VL::LRootWindow> window;
  VL::RCPtr<LRootModuleEngine> engine;
  VL::RCPtr<VL::LControl> main;
};

// Narrow text of a wide string, for messages and comparisons.
std::string Narrow(const VL::StringT<WCHAR, char>& text);
std::string Narrow(const std::u16string& text);

}  // namespace test
