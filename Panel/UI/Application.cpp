/*
 * Implements the panel's application object on top of the framework base. Command-line options and
 * settings files feed the renderer choice. The folder lookup places the two INI files under
 * company and product sub-folders. Startup registers the panel's controls, creates the engine and
 * publishes it through the engine's process slot before initialising it. The destructor clears
 * that slot only while it still holds this application's engine, and CanExit defers to the main
 * control of the first root window.
 */
#include "Application.h"

#include <afxwin.h>
#include <shlobj.h>
#include <winbase.h>

#include <string_view>

#include "MainControl.h"
#include "PanelControlClasses.h"
#include "Utilities/Storage/FileUtils.h"

namespace {

constexpr WCHAR kProductGuid[] = u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
constexpr WCHAR kRendererTypeKey[] = u"RendererType";
constexpr std::u16string_view kRendererGdiOption = u"renderer_gdi";

// Read once per process: a change written during a run takes effect at the next start.
int g_rendererType = -1;

// Appends "\" and the text made a valid file name, and makes that folder when it is missing.
void AppendFolder(LApplication::String& path, const LApplication::String& name) {
  path += LApplication::String(u"\\");
  path += VL::MakeValidFileName(name);
  // The result is not checked: a folder that already exists also fails here, and that is the usual
  // case.
  CreateDirectoryW(path.GetText(), nullptr);
}

}  // namespace

VL::ConstRCPtr<LApplication> LApplication::Create(const VL::RCPtr<VL::LControlFactory>& controlFactory,
                                                  const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings,
                                                  const String& commandLine) {
  return VL::ConstRCPtr<LApplication>(new LApplication(controlFactory, frameworkStrings, commandLine));
}

LApplication::LApplication(const VL::RCPtr<VL::LControlFactory>& controlFactory,
                           const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings, const String& commandLine)
    : VL::LApplicationBase<LApplication>(controlFactory, frameworkStrings, commandLine) {}

LApplication::~LApplication() {
  if (LRootModuleEngine::GetRootModuleEngine() == engine_) LRootModuleEngine::SetRootModuleEngine(nullptr);
  engine_ = nullptr;
}

int LApplication::ProcessCommandLine(const String& commandLine) {
  // The line is lower-cased first, so "-Renderer_GDI" and "/renderer_gdi" match alike.
  const String line = commandLine.ToLower();
  const WCHAR* text = line.GetText();
  const auto isMark = [](WCHAR c) { return c == u'-' || c == u'/'; };
  // Each '-' or '/' starts an option that runs to the next mark, space or end: "x -renderer_gdi
  // /y" yields "renderer_gdi" and "y", and "-a-renderer_gdi" yields "a" and "renderer_gdi".
  for (const WCHAR* p = text; *p;) {
    if (!isMark(*p)) {
      ++p;
      continue;
    }
    const WCHAR* start = ++p;
    while (*p && !isMark(*p) && *p != u' ') ++p;
    // Compared in place: a copy of the rest of the line per option made a line of dashes quadratic.
    if (std::u16string_view(start, static_cast<size_t>(p - start)) == kRendererGdiOption) SetRendererType(kGdiPlus);
  }
  // Every line is accepted, and SetRendererType's result is not used.
  return 0;
}

HCURSOR LApplication::GetCursor(const String& name) {
  // The two drop cursors are loaded from the program's own resources through the MFC resource
  // handle.
  if (name == String(u"UI_CURSOR_DROP_MOVE")) return LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kDropMoveCursor));
  if (name == String(u"UI_CURSOR_DROP_COPY")) return LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kDropCopyCursor));
  // These six names get no cursor at all rather than the base's; every other name goes to the
  // base.
  for (const WCHAR* none : {u"UI_CURSOR_SPLIT_V", u"UI_CURSOR_SPLIT_H", u"UI_CURSOR_ROTATE", u"UI_CURSOR_MAG",
                            u"UI_CURSOR_MAG_PLUS", u"UI_CURSOR_MAG_MINUS"}) {
    if (name == String(none)) return nullptr;
  }
  return VL::LApplicationBase<LApplication>::GetCursor(name);
}

LApplication::String LApplication::GetFolder(int id) {
  if (id != 2 && id != 3) return VL::LApplicationBase<LApplication>::GetFolder(id);
  WCHAR folder[MAX_PATH] = {};
  // CSIDL_FLAG_CREATE asks the shell to create the system folder when it is missing.
  const int csidl = (id == 2 ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA) | CSIDL_FLAG_CREATE;
  String path;
  // When the lookup fails, path starts empty and the two sub-folders are still appended to it.
  if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) path = String(folder);
  AppendFolder(path, GetCompanyName());
  AppendFolder(path, String(kProductGuid));
  return path;
}

int LApplication::GetSettingsFile(int index) {
  // Index 0 maps to the machine file's handle and 1 to the user's; a handle of 0 means not yet
  // opened, so a failed open is retried on the next call.
  int* handle = index == 0 ? &appSettings_ : index == 1 ? &userSettings_ : nullptr;
  if (!handle) return 0;
  VL::ITollard* settings = GetSettingsManager();
  if (*handle == 0 && settings) {
    // The machine file goes in folder 2 (common) and the user file in folder 3 (local).
    String path = GetFolder(index == 0 ? 2 : 3);
    path += String(index == 0 ? u"\\AppSettings.ini" : u"\\UserSettings.ini");
    settings->OpenIniFile(path, GetSettingsVersion(), GetProductName(), handle);
  }
  return *handle;
}

int LApplication::GetRendererType() {
  // -1 marks the value as not read yet; after the first call the cached value is returned without
  // touching the settings.
  if (g_rendererType >= 0) return g_rendererType;
  int type = kGdiPlus;
  VL::ITollard* settings = GetSettingsManager();
  // type starts as GDI+, so GDI+ is the result when there is no settings manager.
  if (settings) settings->GetIniValueInt(GetSettingsFile(0), String(kRendererTypeKey), kGdiPlus, &type);
  // A number that names no renderer is treated like a value that is no number: the default. Taken as it
  // stands it would fail every start until someone edits the file by hand.
  if (type < kOpenGL || type > kDirect3D9) type = kGdiPlus;
  // The cache holds the checked value: a stored 5 lies outside kOpenGL (0) to kDirect3D9 (2) and
  // is cached as kGdiPlus (1).
  g_rendererType = type;
  return type;
}

bool LApplication::SetRendererType(int type) {
  VL::ITollard* settings = GetSettingsManager();
  // Writes to the machine file only; the cache is left as it is, so the running process keeps the
  // renderer it read.
  return settings && settings->SetIniValueInt(GetSettingsFile(0), String(kRendererTypeKey), type) >= 0;
}

HRESULT LApplication::Startup() {
  const HRESULT result = VL::LApplicationBase<LApplication>::Startup();
  if (result < 0) return result;
  // The control classes are registered only after the base start-up succeeded, and only when there
  // is a control factory.
  if (VL::RCPtr<VL::LControlFactory> factory = GetControlFactory()) VL::RegisterPanelControlClasses(*factory);
  VL::RCPtr<LRootModuleEngine> engine = LRootModuleEngine::Create();
  engine_ = engine;
  // The engine is published before Initialize, so the slot holds it even if Initialize throws on a
  // failed subscription.
  LRootModuleEngine::SetRootModuleEngine(engine_);
  // With first identifier 0, the engine's relative identifiers are the root's own.
  engine->Initialize(0);
  return result;
}

bool LApplication::CanExit() {
  VL::LRootWindow* first = GetRootWindowCount() > 0 ? GetRootWindow(0) : nullptr;
  VL::ConstRCPtr<VL::LMainControl> main(first ? first->GetRootControl() : nullptr);
  // With no root window or no main control, exit is allowed.
  return main ? main->CanExit() : true;
}
