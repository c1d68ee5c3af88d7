// The panel's shipped skin, string tables and skin image, read through the real loader: from the program's
// resources (as the panel starts) and from a folder, which must give the same model. The control factory
// then builds the live trees of the skin's top-level controls from them, with a test control standing in
// for every class the framework does not build yet.
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Application/FrameworkControlClasses.h"
#include "ControlBase/ControlFactory.h"
#include "Controls/Button.h"
#include "Controls/DropDownControl.h"
#include "Controls/ListBoxItem.h"
#include "Controls/Scrollbar.h"
#include "Controls/Slider.h"
#include "ControlFixture.h"
#include "Utilities/Graphics/Bitmap.h"

namespace {

using VL::LControlDescriptor;
using VL::LControlFactory;
using VL::RCPtr;
using VL::WideString;

// Loads the panel's shipped skin, string tables and skin image through LControlFactory, either
// from the program's resources (the "::" location) or from copies in a mapped folder, and checks
// the descriptor model and the live controls built from it. Model flattens a factory into one text
// so the two loads can be compared as strings; ForEachControl and Find walk descriptor trees by
// visit and by slash-separated name path. ShippedControlTreeTest puts a factory into the test
// application, registers the framework's classes and then the test control for each class name in
// the skin, builds the two top-level controls in a root window and dumps them line by line.
std::string N(const WideString& text) { return text.ToNarrow().GetText(); }

// The Windows folder FromFolder fills; sim::MapWindowsPath turns it into a host path.
const char16_t kFolder[] = u"C:\\Program Files\\Vorlane\\Tarvix";

// EXPECT rather than ASSERT so the factory is returned even after a failed load, with the last XML
// error in the failure message.
RCPtr<LControlFactory> Load(const WideString& location, LONG lcid) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(u"Unnamed");
  EXPECT_EQ(factory->LoadDescriptors(location, lcid), S_OK) << N(factory->GetLastXMLError());
  return factory;
}

// Copies the three documents from PANEL_RESOURCES to where kFolder maps, overwriting earlier
// copies so repeated calls work. Tarvix.png is not copied, so folder loads name an image that is
// not there.
RCPtr<LControlFactory> FromFolder(LONG lcid) {
  for (const char* name : {"Skins.xml", "StringTables.xml", "FrameworkStrings.xml"}) {
    sim::MappedPath target;
    EXPECT_TRUE(sim::MapWindowsPath(std::u16string(kFolder) + u"\\" + sim::Utf8ToUtf16(name), target));
    std::filesystem::create_directories(std::filesystem::path(target.host).parent_path());
    std::filesystem::copy_file(std::string(PANEL_RESOURCES) + "/" + name, target.host,
                               std::filesystem::copy_options::overwrite_existing);
  }
  return Load(kFolder, lcid);
}

// Depth-first, each child visited before its own children; the parent itself is never visited.
void ForEachControl(const LControlDescriptor& parent, const std::function<void(const LControlDescriptor&)>& visit) {
  for (int i = 0; i < parent.subControls.GetCount(); ++i) {
    visit(*parent.subControls[i]);
    ForEachControl(*parent.subControls[i], visit);
  }
}

// Walks a path such as "mainControl/viewDevice" one name per level, taking the first child with
// that name; null as soon as a name is missing, and the parent itself for an empty path.
const LControlDescriptor* Find(const LControlDescriptor& parent, const char* path) {
  const LControlDescriptor* at = &parent;
  std::istringstream names(path);
  for (std::string name; std::getline(names, name, '/');) {
    const LControlDescriptor* next = nullptr;
    for (int i = 0; i < at->subControls.GetCount() && !next; ++i)
      if (N(at->subControls[i]->name) == name) next = at->subControls[i].Get();
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

std::vector<std::string> ChildNames(const LControlDescriptor& parent) {
  std::vector<std::string> names;
  for (int i = 0; i < parent.subControls.GetCount(); ++i) names.push_back(N(parent.subControls[i]->name));
  return names;
}

// The whole model in text, image files without the location they were resolved against.
std::string Model(const LControlFactory& factory) {
  std::ostringstream out;
  out << N(factory.GetApplicationName()) << " " << factory.GetColorizerCount() << "," << factory.GetVisualPartCount()
      << "," << factory.GetLookCount() << "," << factory.GetLookListCount() << "\n";
  // Image file names are cut past the factory's location, since resources and folder resolve them
  // against different prefixes and would otherwise never compare equal.
  for (const char16_t* part : {u"Tarvix.DeviceView", u"PopupMenu.Pellix.br", u"Button.Hyperlink"}) {
    RCPtr<VL::LVisualPartDescriptor> p = factory.FindVisualPart(part);
    out << N(part) << " " << N(p->image.file.Mid(factory.GetLocation().GetLength())) << "\n";
  }
  for (int s = 0; s < factory.GetSkins().GetCount(); ++s) {
    // One line per control with every layout and skin field run together, so a difference in any
    // field changes the string.
    ForEachControl(*factory.GetSkins()[s], [&](const LControlDescriptor& d) {
      const VL::LLayoutDescriptor& l = *d.layout;
      out << N(d.className) << " " << N(d.name) << " " << l.layoutOrder << l.visible << l.clipToParent << l.tabStop
          << " " << l.xPlacement.reference << N(l.xPlacement.referenceName) << l.xPlacement.anchor
          << l.xPlacement.relative << l.xPlacement.absolute << " " << l.yPlacement.reference
          << N(l.yPlacement.referenceName) << l.yPlacement.anchor << l.yPlacement.relative << l.yPlacement.absolute
          << " " << l.xSize.reference << l.xSize.relative << l.xSize.absolute << l.ySize.reference << l.ySize.relative
          << l.ySize.absolute << " " << l.textOverflowX << l.textOverflowY << " " << N(d.skin->name) << "/"
          << N(d.skin->fontName) << d.skin->fontSize << d.skin->fontStyle << "\n";
    });
  }
  // Every string of three tables, one per line, so texts are compared as well as layout.
  for (const char16_t* table : {u"|Tarvix", u"Framework", u"ControlPanel.View.Device|buttonSupport"}) {
    VL::Array<VL::LStringTable::StringPair> pairs;
    factory.GetStringTableById(table)->GetAllStrings(pairs);
    for (int i = 0; i < pairs.GetCount(); ++i) out << N(table) << " " << N(pairs[i].first) << "=" << N(pairs[i].second) << "\n";
  }
  return out.str();
}

TEST(SkinDocumentsTest, TheShippedDocumentsLoadAlikeFromResourcesAndFromAFolder) {
  // "::" is the program's resources; 0x0409 is the US English LCID.
  RCPtr<LControlFactory> resources = Load(u"::", 0x0409);
  RCPtr<LControlFactory> folder = FromFolder(0x0409);
  // A part loaded from resources keeps the "::" prefix on its image file.
  EXPECT_EQ(N(resources->FindVisualPart(u"Tarvix.DeviceView")->image.file), "::Tarvix.png");
  EXPECT_EQ(Model(*resources), Model(*folder));
  EXPECT_EQ(N(resources->GetApplicationName()), "Tarvix");
}

TEST(SkinDocumentsTest, TheSkinHasItsStoresAndTheEightyFiveControlTree) {
  RCPtr<LControlFactory> factory = Load(u"::", 0x0409);
  EXPECT_EQ(factory->GetColorizerCount(), 5);
  EXPECT_EQ(factory->GetVisualPartCount(), 29);
  EXPECT_EQ(factory->GetLookCount(), 14);
  EXPECT_EQ(factory->GetLookListCount(), 21);
  ASSERT_EQ(factory->GetSkins().GetCount(), 1);
  const LControlDescriptor& root = *factory->GetSkins()[0];
  EXPECT_EQ(N(root.skin->name), "TarvixDefault");
  EXPECT_EQ(N(root.skin->fontName), "Arial");
  EXPECT_EQ(root.skin->fontSize, 9.0f);
  EXPECT_EQ(root.skin->fontStyle, 0);
  // Only two controls sit directly below the skin; everything else is under one of them.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"mainControl", "contextMenu"}));

  int controls = 0;
  // Counts every descendant of the skin, not the skin itself.
  ForEachControl(root, [&](const LControlDescriptor& d) {
    ++controls;
    SCOPED_TRACE(N(d.name));
    ASSERT_TRUE(d.layout);
    ASSERT_TRUE(d.skin);
    EXPECT_TRUE(d.skin->lookList) << "every control's look list exists in the document";
    EXPECT_FALSE(d.skin->fontInheritsFromParent);
    EXPECT_EQ(d.layout->zOrder, 0);
    // Only the two drop-down lists reach outside their combo box.
    bool dropDown = N(d.name) == "listBox" && N(d.parent->name) != "comboBoxClockSource";
    EXPECT_EQ(d.layout->clipToParent, !dropDown);
    // Labels and corners are never focused; everything else has a place in the focus order.
    bool unfocusable = N(d.className) == "Framework.Label" || N(d.name) == "corner";
    // The skin's direct children are left out because their tab stops keep defaults, checked
    // below.
    if (d.parent != &root) {
      EXPECT_EQ(d.layout->tabStop < 0, unfocusable);
    }
  });
  // 85 descriptors in the document; the live tree built later has a different count.
  EXPECT_EQ(controls, 85);

  // The skin's direct children keep their defaults for visibility and tab stop whatever the document says.
  EXPECT_TRUE(Find(root, "contextMenu")->layout->visible);
  EXPECT_EQ(Find(root, "mainControl")->layout->tabStop, 0);
  EXPECT_EQ(Find(root, "mainControl")->layout->xSize.absolute, 324);
  EXPECT_EQ(Find(root, "mainControl")->layout->ySize.absolute, 200);
  EXPECT_FALSE(Find(root, "mainControl/viewDevice/panelDriverStandardProperties/panelBufferSize/comboBoxBuffer")
                   ->layout->visible);
  const LControlDescriptor* productName = Find(root, "mainControl/viewDevice/labelProductName");
  ASSERT_TRUE(productName);
  EXPECT_EQ(productName->skin->fontSize, 11.25f);
  EXPECT_EQ(productName->skin->fontStyle, 1);
}

TEST(SkinDocumentsTest, TheDriverPropertiesPanelHoldsItsChildrenInLayoutOrderWithTheUsersTabStops) {
  RCPtr<LControlFactory> factory = Load(u"::", 0x0409);
  const LControlDescriptor& root = *factory->GetSkins()[0];
  const LControlDescriptor* panel = Find(root, "mainControl/viewDevice/panelDriverStandardProperties");
  ASSERT_TRUE(panel);
  // Children are expected in document order, which is the layout order.
  EXPECT_EQ(ChildNames(*panel),
            (std::vector<std::string>{"comboBoxClockSource", "labelBufferInfo", "labelClockExternalAbsent",
                                      "labelClockRateMismatch", "labelInputLatency", "labelInputLatencyLabel",
                                      "labelOutputLatency", "labelOutputLatencyLabel", "labelRoundTripLatency",
                                      "labelRoundTripLatencyLabel", "panelSampleRate", "panelBufferSize"}));
  // Tab stops count within each parent, e.g. buttonDec to comboBoxBuffer run 0 to 3 inside
  // panelBufferSize.
  struct Row {
    const char* path;
    int tabStop;
  } rows[] = {
      {"panelSampleRate", 0}, {"comboBoxClockSource", 1}, {"panelBufferSize", 2},
      {"panelBufferSize/buttonDec", 0}, {"panelBufferSize/buttonInc", 1}, {"panelBufferSize/slider", 2},
      {"panelBufferSize/comboBoxBuffer", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    ASSERT_TRUE(Find(*panel, row.path));
    EXPECT_EQ(Find(*panel, row.path)->layout->tabStop, row.tabStop);
  }
  EXPECT_EQ(Find(root, "mainControl/viewDevice/buttonSupport")->layout->tabStop, 1);
  EXPECT_EQ(ChildNames(*Find(root, "contextMenu")), (std::vector<std::string>{"corner", "hBar", "vBar", "templateItem"}));
}

// make_resources.py numbers the look lists by hand; the controls number their looks by their Look enums.
TEST(SkinDocumentsTest, EveryLookListFillsTheLookSlotsItsControlClassNumbers) {
  using VL::LButton;
  using VL::LDropDownControl;
  using VL::LListBoxItem;
  RCPtr<LControlFactory> factory = Load(u"::", 0x0409);
  // Each slot's look name, "" for an empty slot.
  auto names = [](const LControlDescriptor& d) {
    std::vector<std::string> looks;
    const VL::LLookList& list = *d.skin->lookList;
    for (int i = 0; i < list.GetCount(); ++i) looks.push_back(list[i] ? N(list[i]->name) : "");
    return looks;
  };
  // The least number of slots each class reads; a scroll channel needs slots up to
  // kChannelPagingLook.
  const struct {
    const char* className;
    int lookCount;
  } counts[] = {
      {"Framework.Button", LButton::kLookCount},         {"Framework.ListBoxItem", LListBoxItem::kLookCount},
      {"Framework.MenuItem", LListBoxItem::kLookCount},  {"Framework.ComboBox", LDropDownControl::kLookCount},
      {"Framework.Slider", VL::LSlider::kLookCount},
      {"Framework.ScrollChannel", VL::LScrollbar::kChannelPagingLook + 1},
  };
  int checked = 0;
  ForEachControl(*factory->GetSkins()[0], [&](const LControlDescriptor& d) {
    SCOPED_TRACE(N(d.name));
    ASSERT_TRUE(d.skin && d.skin->lookList);
    const std::vector<std::string> looks = names(d);
    for (const auto& row : counts) {
      if (N(d.className) != row.className) continue;
      // A list may hold more slots than its class uses, never fewer.
      EXPECT_GE(looks.size(), static_cast<size_t>(row.lookCount));
      ++checked;
    }
    // Combo boxes whose first look is "Transparent" are skipped; the others must have exactly
    // kLookCount slots, each with the look of its state.
    if (N(d.className) == "Framework.ComboBox" && looks[0] != "Transparent") {
      ASSERT_EQ(looks.size(), static_cast<size_t>(LDropDownControl::kLookCount));
      for (int slot = 0; slot < LDropDownControl::kLookCount; ++slot) {
        // Slot to state: disabled for kDisabledLook, open for the two open looks, closed for the
        // rest.
        const char* state = slot == LDropDownControl::kDisabledLook ? "Disabled"
                            : slot == LDropDownControl::kOpenLook || slot == LDropDownControl::kOpenHoverLook
                                ? "Open"
                                : "Closed";
        EXPECT_EQ(looks[slot], std::string("ComboBox.Pellix.") + state) << "slot " << slot;
      }
    }
    if (N(d.className) == "Framework.ListBoxItem" || N(d.className) == "Framework.MenuItem") {
      if (looks[0] == "Transparent") return;
      // Resting, disabled and blank rows are never highlighted; a hovered one always is.
      for (int slot : {LListBoxItem::kNormalLook, LListBoxItem::kDisabledLook, LListBoxItem::kBlankLook})
        EXPECT_EQ(looks[slot], "ListItem.Pellix.NotHovered") << "slot " << slot;
      // The hover look is added to each of the four bases: plain, marked, selected, and selected
      // and marked.
      for (int base : {0, int{LListBoxItem::kMarkedLooks}, int{LListBoxItem::kSelectedLooks},
                       LListBoxItem::kSelectedLooks + LListBoxItem::kMarkedLooks})
        EXPECT_EQ(looks[base + LListBoxItem::kHoverLook], "ListItem.Pellix.Hovered") << "slot " << base + 1;
    }
  });
  // More than 40 matching controls shows the class check actually ran over the shipped tree.
  EXPECT_GT(checked, 40) << "the shipped tree's buttons, rows, combo boxes, slider and channels";
}

TEST(SkinDocumentsTest, EveryLanguageGetsTheEnglishTexts) {
  // Five different LCIDs; each load must fall back to the same English strings.
  for (LONG lcid : {0x040C, 0x0409, 0x0407, 0x0C04, 0x0411}) {
    SCOPED_TRACE(lcid);
    RCPtr<LControlFactory> factory = Load(u"::", lcid);
    // 9 is the primary language ID of English.
    EXPECT_EQ(factory->GetStringLocale(), 9);
    WideString text;
    ASSERT_TRUE(factory->GetStringTableById(u"ControlPanel.View.Device|labelVersion")->GetString(u"LABEL", text));
    EXPECT_EQ(N(text), "Version");
    ASSERT_TRUE(factory->GetFrameworkStringTable());
    ASSERT_TRUE(factory->GetFrameworkStringTable()->GetString(u"STARTUP_ERROR", text));
    EXPECT_EQ(N(text), "The application encountered problems during startup and will now close.");
    ASSERT_TRUE(factory->GetFrameworkStringTable()->GetString(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS", text));
    // The stored text keeps the backslashes before the quotes.
    EXPECT_EQ(N(text), "wglGetProcAddress(\\\"wglGetExtensionsStringARB\\\") failed with error %d: %s.");
    ASSERT_TRUE(factory->GetStringTableById(u"ControlPanel.Panel.SampleRate|comboBoxSampleRate")->GetString(u"LABEL", text));
    // The label exists and is empty; GetString still succeeds.
    EXPECT_EQ(N(text), "");
  }
}

TEST(SkinDocumentsTest, TheSkinImageHasPixelsInEveryRegionAPartNames) {
  RCPtr<LControlFactory> factory = Load(u"::", 0x0409);
  // The image is loaded on its own to read its pixels, apart from the factory.
  VL::ConstRCPtr<VL::LBitmap> image = VL::LBitmap::Load(u"::Tarvix.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetBitmapData()->GetWidth(), 512);
  EXPECT_EQ(image->GetBitmapData()->GetHeight(), 512);
  const char16_t* imageParts[] = {
      u"Tarvix.DeviceView", u"Tarvix.ProductPicture", u"Slider.Pellix.Track", u"Slider.Pellix.Thumb",
      u"ComboBox.Pellix.Closed.c", u"ComboBox.Pellix.Closed.l", u"ComboBox.Pellix.Closed.r",
      u"ComboBox.Pellix.Open.c", u"ComboBox.Pellix.Open.l", u"ComboBox.Pellix.Open.r",
      u"ComboBox.Pellix.Disabled.c", u"ComboBox.Pellix.Disabled.l", u"ComboBox.Pellix.Disabled.r",
      u"PopupMenu.Pellix.c", u"PopupMenu.Pellix.tl", u"PopupMenu.Pellix.tr", u"PopupMenu.Pellix.bl",
      u"PopupMenu.Pellix.br", u"PopupMenu.Pellix.l", u"PopupMenu.Pellix.r", u"PopupMenu.Pellix.t",
      u"PopupMenu.Pellix.b"};
  for (const char16_t* name : imageParts) {
    SCOPED_TRACE(N(name));
    RCPtr<VL::LVisualPartDescriptor> part = factory->FindVisualPart(name);
    ASSERT_TRUE(part);
    const VL::LImageReference& r = part->image;
    EXPECT_EQ(N(r.file), "::Tarvix.png");
    // ASSERT so the pixel loop below never reads outside the 512x512 image.
    ASSERT_LE(r.x + r.width, 512);
    ASSERT_LE(r.y + r.height, 512);
    int opaque = 0;
    for (int32_t y = r.y; y < r.y + r.height; ++y)
      for (int32_t x = r.x; x < r.x + r.width; ++x) opaque += image->GetPixel(x, y).a == 1.0f;
    EXPECT_GT(opaque, 0) << "the region is drawn";
  }
  // (200, 100) lies outside every listed region.
  EXPECT_EQ(image->GetPixel(200, 100).a, 0.0f) << "outside every region the image is transparent";
}

// ---- the live controls the factory builds from the shipped skin ----

class ShippedControlTreeTest : public test::ControlTest {
 protected:
  // The shipped documents in the application's factory: the framework's classes that exist, and the test
  // control for every other class of the skin.
  void Install(const RCPtr<LControlFactory>& factory) {
    // The control factory and window creation below work through this application state.
    app->factory = factory;
    app->activeWindow = window;
    VL::RegisterFrameworkControlClasses(*factory);
    ForEachControl(*factory->GetSkins()[0], [&](const LControlDescriptor& d) {
      // Registered after the framework's classes, one registration per descriptor, so a class name
      // is registered as often as it occurs.
      factory->RegisterControlClass(d.className, &VL::CreateControl<test::TestControl>);
    });
  }

  // Each control of the tree on a line, indented by depth: its class, name, text and frame.
  static void Dump(const VL::LControl& control, int depth, std::ostringstream& out) {
    // One line per control, indented two spaces per depth, with its class, name, text and frame.
    const VL::RectT<double>& frame = control.GetFrame();
    out << std::string(depth * 2, ' ') << N(control.GetDescriptor()->className) << " " << N(control.GetName()) << " '"
        << N(control.GetText()) << "' " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height
        << "\n";
    const VL::LControl::ChildControlList& children = control.GetChildren();
    // Creation order, so the dump matches the document's order.
    for (int i = 0; i < children.GetCount(); ++i)
      Dump(*children.GetAt(i, VL::LControl::kCreationOrder), depth + 1, out);
  }

  // The control plus all its descendants, so a lone control counts 1.
  static int Count(const VL::LControl& control) {
    int count = 1;
    for (int i = 0; i < control.GetChildren().GetCount(); ++i)
      count += Count(*control.GetChildren().GetAt(i, VL::LControl::kCreationOrder));
    return count;
  }

  // The skin's two top-level controls made by name in the window, dumped, then closed.
  std::string BuildAndDump() {
    std::ostringstream out;
    for (const char16_t* name : {u"mainControl", u"contextMenu"}) {
      // Each top-level control is made by name inside the test window.
      VL::ConstRCPtr<VL::LControl> control = app->factory->CreateControl(WideString(name), window);
      EXPECT_TRUE(control) << N(name);
      if (!control) continue;
      Dump(*control, 0, out);
      // Closed before the next is built; the const pointer is converted to call Close.
      RCPtr<VL::LControl>(control)->Close();
    }
    return out.str();
  }

  void TearDown() override {
    // Cleared before the base fixture's teardown so the window is no longer active.
    app->activeWindow = nullptr;
    ControlTest::TearDown();
  }

  test::TestWindowServices services;
  // services is declared first, so it is constructed before the window that receives its address.
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&services);
};

TEST_F(ShippedControlTreeTest, TheSkinBuildsItsEightyFiveControlsAndTheSliderThumbWithTheirTextsAndTheSkinFont) {
  // 0x040C is the French LCID; the texts checked below must still be English.
  Install(Load(u"::", 0x040C));
  RCPtr<test::TestControl> main(app->factory->CreateControl(WideString(u"mainControl"), window));
  RCPtr<VL::LControl> menu(app->factory->CreateControl(WideString(u"contextMenu"), window));
  ASSERT_TRUE(main);
  ASSERT_TRUE(menu);
  // The skin's 85, and the thumb the buffer-size slider makes from its start marker; the popup menu and the
  // three list boxes keep their "templateItem" as the template of their rows, not as a child, and the two
  // drop-down lists make a row control for each 16-pixel row their first height shows (1 and 5).
  EXPECT_EQ(Count(*main) + Count(*menu), 88);
  EXPECT_GT(test::TestControl::liveCount, 0);
  // Some controls come from the framework's classes, so not all 88 are test controls.
  EXPECT_LT(test::TestControl::liveCount, 88) << "the framework's own classes build their controls";
  EXPECT_EQ(main->GetFrame().width, 324);
  EXPECT_EQ(main->GetFrame().height, 200);
  // A popup menu shows only when it is opened.
  EXPECT_FALSE(menu->GetLayoutRules()->visible);

  // The driver-properties panel's children come in layout order.
  VL::ConstRCPtr<VL::LControl> panel = main->FindChildByName(u"viewDevice")->FindChildByName(u"panelDriverStandardProperties");
  ASSERT_TRUE(panel);
  std::vector<std::string> names;
  for (int i = 0; i < panel->GetChildren().GetCount(); ++i)
    names.push_back(N(panel->GetChildren().GetAt(i, VL::LControl::kCreationOrder)->GetName()));
  // The live children keep the document's order.
  EXPECT_EQ(names, ChildNames(*Find(*app->factory->GetSkins()[0], "mainControl/viewDevice/panelDriverStandardProperties")));
  EXPECT_EQ(names.front(), "comboBoxClockSource");
  EXPECT_EQ(names.back(), "panelBufferSize");
  // The buffer-size slider's markers lie at the track's two ends: its thumb travels 57 pixels.
  VL::ConstRCPtr<VL::LControl> slider = panel->FindChildByName(u"panelBufferSize")->FindChildByName(u"slider");
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->FindChildByName(u"thumbStart")->GetFrame().x, 0);
  // thumbEnd at 57 with thumbStart at 0 gives the thumb 57 pixels of travel.
  EXPECT_EQ(slider->FindChildByName(u"thumbEnd")->GetFrame().x, 57);

  // A French user reads the English texts.
  EXPECT_EQ(N(main->FindChildByName(u"viewDevice")->FindChildByName(u"labelVersion")->GetText()), "Version");
  WideString text;
  ASSERT_TRUE(app->factory->GetFrameworkStringTable()->GetString(u"STARTUP_ERROR", text));
  EXPECT_EQ(N(text), "The application encountered problems during startup and will now close.");

  WideString fontName;
  float fontSize = 0;
  int32_t fontStyle = -1;
  // GetSkinFont reports the skin's default font, the same one the descriptors carry.
  EXPECT_EQ(app->factory->GetSkinFont(fontName, fontSize, fontStyle), S_OK);
  EXPECT_EQ(N(fontName), "Arial");
  EXPECT_EQ(fontSize, 9.0f);
  EXPECT_EQ(fontStyle, 0);

  main->Close();
  menu->Close();
}

TEST_F(ShippedControlTreeTest, TheTreesFromResourcesAndFromAFolderAreTheSame) {
  Install(Load(u"::", 0x0409));
  std::string resources = BuildAndDump();
  // Replacing the factory and registering again gives a second tree from the folder copies.
  Install(FromFolder(0x0409));
  std::string folder = BuildAndDump();
  // One dump line per control, so 88 lines.
  EXPECT_EQ(std::count(resources.begin(), resources.end(), '\n'), 88);
  EXPECT_EQ(resources, folder);
}

// The skin image path names a folder: the trees are made as when the image is missing, drawn without it.
TEST_F(ShippedControlTreeTest, ASkinImagePathNamingAFolderMakesTheTreesWithoutTheImage) {
  Install(FromFolder(0x0409));
  const std::string missing = BuildAndDump();
  sim::MappedPath image;
  ASSERT_TRUE(sim::MapWindowsPath(std::u16string(kFolder) + u"\\Tarvix.png", image));
  // A directory made at the image's path makes that path name a folder rather than a file.
  std::filesystem::create_directories(image.host);
  // The dump must be the same as with the image missing entirely.
  EXPECT_EQ(BuildAndDump(), missing);
  // The empty directory is removed again.
  std::filesystem::remove(image.host);
}

}  // namespace
