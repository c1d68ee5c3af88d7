// The control panel's application object: where its settings live ("AppSettings.ini" for the machine,
// "UserSettings.ini" for the user, version "1_0_0"), its main control "mainControl", the renderer it asks
// for (GDI+ unless "RendererType" says otherwise; the option "renderer_gdi" writes GDI+), two cursors of
// its own, and a start-up that registers the panel's five control classes and starts the engine that
// links the pages to the device.
//
// Threads: the UI thread only.
#pragma once

#include "Application/ApplicationBase.h"
#include "RootModuleEngine.h"

class LApplication : public VL::LApplicationBase<LApplication> {
 public:
  using String = VL::StringT<WCHAR, char>;

  // Renderer types the renderer factory knows.
  static constexpr int kOpenGL = 0;
  static constexpr int kGdiPlus = 1;
  static constexpr int kDirect3D9 = 2;
  // The group-cursor resources of the program.
  static constexpr int kDropMoveCursor = 102;
  static constexpr int kDropCopyCursor = 103;

  static VL::ConstRCPtr<LApplication> Create(const VL::RCPtr<VL::LControlFactory>& controlFactory,
                                             const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings,
                                             const String& commandLine);

  // Writes GDI+ for "renderer_gdi" after a '-' or '/'; every other option is passed over. 0.
  int ProcessCommandLine(const String& commandLine) override;
  String GetSettingsVersion() override { return String(u"1_0_0"); }
  String GetMainControlName() override { return String(u"mainControl"); }
  HCURSOR GetCursor(const String& name) override;
  // 2: the common application-data folder, 3: the user's local one, each with the company's and the
  // product's sub-folders (made when missing); an empty text when the system has no such folder. The
  // others are the host's.
  String GetFolder(int id) override;
  // 0 "AppSettings.ini", 1 "UserSettings.ini", opened on first use; 0 for any other index or a file
  // that cannot be opened (the next call tries again).
  int GetSettingsFile(int index) override;
  // "RendererType" of settings file 0, default GDI+, read once per process.
  int GetRendererType() override;
  // The framework's start-up, then the panel's control classes and the engine with its device link.
  HRESULT Startup() override;
  bool CanExit() override;

  // Writes "RendererType" for the next start; true when the write succeeded.
  bool SetRendererType(int type);

  const VL::ConstRCPtr<LRootModuleEngine>& GetEngine() const { return engine_; }

 protected:
  LApplication(const VL::RCPtr<VL::LControlFactory>& controlFactory,
               const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings, const String& commandLine);
  ~LApplication() override;

 private:
  VL::ConstRCPtr<LRootModuleEngine> engine_;
  int appSettings_ = 0;
  int userSettings_ = 0;
};

VL_CLASS_NAME(LApplication);
