// The control factory's registry and its view of the current skin: the first registration of a class name
// stands, an unknown class is the caller's runtime error until it is registered, the create function is
// looked up once per descriptor and travels with clones, first-level descriptors are found from the last,
// top-level controls are made by name (visible, attached to their window), descriptors are re-applied after
// a skin change, and the skin font is answered field by field.
#include <gtest/gtest.h>

#include <string>

#include "ControlFixture.h"
#include "MachineFiles.h"

namespace {

using test::ControlTest;
using test::Describe;
using test::TestControl;
using VL::ConstRCPtr;
using VL::LControl;
using VL::LControlDescriptor;
using VL::RCPtr;
using VL::WideString;

// CountingCreate counts its calls and makes nothing. This shows whether the factory called the
// function registered for a class.
int countedCreations = 0;

ConstRCPtr<LControl> CountingCreate(const ConstRCPtr<LControl>&, const ConstRCPtr<LControlDescriptor>&) {
  ++countedCreations;
  return nullptr;
}

// Two skins. The first: "top" holding "inner" holding "deep", and "twice" defined twice (told apart by
// their layout order); the second: its own "top".
const char kSkins[] =
    "<Skins>"
    "<Skin Name=\"first\" FontName=\"Arial\" FontSize=\"9\" FontStyle=\"0\">"
    "<SubControl Class=\"Test.Control\" Name=\"top\"><SubControl Class=\"Test.Control\" Name=\"inner\">"
    "<SubControl Class=\"Test.Control\" Name=\"deep\"/></SubControl></SubControl>"
    "<SubControl Class=\"Test.Control\" Name=\"twice\" LayoutOrder=\"1\"/>"
    "<SubControl Class=\"Test.Control\" Name=\"twice\" LayoutOrder=\"2\"/>"
    "</Skin>"
    "<Skin Name=\"second\"><SubControl Class=\"Test.Control\" Name=\"top\"/></Skin>"
    "</Skins>";

class ControlFactoryTest : public ControlTest {
 protected:
  // The document is written to the file first and then loaded. The ASSERT only leaves this helper,
  // so callers continue even if loading failed.
  void LoadSkins(const char* document = kSkins) {
    vltest::MakeFile(u"C:\\ControlTests\\Skins.xml", document);
    ASSERT_EQ(app->factory->LoadSkins(u"C:\\ControlTests\\Skins.xml"), S_OK);
  }
  VL::LControlFactory& factory() { return *app->factory; }
};

TEST_F(ControlFactoryTest, TheFirstRegistrationOfAClassNameStands) {
  // Both re-registrations return 0 but change nothing. The test class still makes TestControls and
  // Test.Counted still calls CountingCreate.
  EXPECT_EQ(factory().RegisterControlClass(test::kTestClass, &CountingCreate), 0);
  EXPECT_EQ(factory().RegisterControlClass(u"Test.Counted", &CountingCreate), 0);
  EXPECT_EQ(factory().RegisterControlClass(u"Test.Counted", &VL::CreateControl<TestControl>), 0);
  countedCreations = 0;

  RCPtr<TestControl> made = test::Create(Describe(u"made"));
  EXPECT_TRUE(made) << "the test class keeps its first function";
  RCPtr<LControlDescriptor> counted = Describe(u"counted");
  counted->className = u"Test.Counted";
  // CountingCreate's empty result passes straight through, so no control exists and liveCount
  // counts only "made".
  EXPECT_FALSE(factory().CreateControl(counted, nullptr));
  EXPECT_EQ(countedCreations, 1);
  EXPECT_EQ(TestControl::liveCount, 1);
}

TEST_F(ControlFactoryTest, AnUnknownClassThrowsAndIsLookedUpAgainOnceRegistered) {
  RCPtr<LControlDescriptor> descriptor = Describe(u"later");
  descriptor->className = u"Test.Later";
  try {
    factory().CreateControl(descriptor, nullptr);
    ADD_FAILURE() << "no exception for an unknown class";
  } catch (const std::runtime_error& error) {
    // The message is compared exactly, location part included.
    EXPECT_EQ(std::string(error.what()),
              "Runtime Error : VL::LControlFactory::GetControlCreateFunction : ControlBase\\ControlFactory : Line 50");
  }
  // The descriptor stays uncached, so registering the class later is enough to make creation work.
  EXPECT_EQ(descriptor->createFunction, nullptr) << "a failed lookup caches nothing";
  EXPECT_EQ(TestControl::liveCount, 0);

  // By name as well, once the name is found.
  LoadSkins("<Skins><Skin Name=\"s\"><SubControl Class=\"Test.Later\" Name=\"top\"/></Skin></Skins>");
  // Creating by name finds the "top" descriptor but fails on its unregistered class in the same
  // way.
  EXPECT_THROW(factory().CreateControl(WideString(u"top"), nullptr), std::runtime_error);

  factory().RegisterControlClass(u"Test.Later", &VL::CreateControl<TestControl>);
  EXPECT_TRUE(factory().CreateControl(descriptor, nullptr));
  EXPECT_TRUE(factory().CreateControl(WideString(u"top"), nullptr));
  // A class registered with no function makes nothing.
  factory().RegisterControlClass(u"Test.Nothing", nullptr);
  descriptor = Describe(u"nothing");
  descriptor->className = u"Test.Nothing";
  EXPECT_FALSE(factory().CreateControl(descriptor, nullptr));
}

TEST_F(ControlFactoryTest, TheCreateFunctionIsLookedUpOncePerDescriptorAndTravelsWithClones) {
  RCPtr<LControlDescriptor> source = Describe(u"source");
  test::AddChild(source, u"child");
  test::SetProperty(source, u"KEY", u"value");
  ASSERT_TRUE(test::Create(source));
  // The first creation stores the looked-up function in the descriptor itself.
  EXPECT_EQ(source->createFunction, &VL::CreateControl<TestControl>);

  // The registry is not asked again: a class name it does not know no longer matters.
  source->className = u"Test.Unregistered";
  RCPtr<TestControl> again = test::Create(source);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetChildren().GetCount(), 1);

  RCPtr<VL::LLayoutDescriptor> layout = VL::LLayoutDescriptor::Create();
  layout->layoutOrder = 7;
  // The clone gets the new name and layout but shares the source's skin, properties and
  // sub-controls, as the checks below show.
  RCPtr<LControlDescriptor> clone = factory().CloneDescriptor(source, layout, u"item1");
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->name == u"item1");
  EXPECT_EQ(clone->layout.Get(), layout.Get());
  EXPECT_EQ(clone->skin.Get(), source->skin.Get());
  EXPECT_EQ(clone->properties.Get(), source->properties.Get());
  EXPECT_EQ(clone->subControls[0].Get(), source->subControls[0].Get());
  EXPECT_TRUE(source->name == u"source") << "the source keeps its name and layout";
  EXPECT_NE(source->layout.Get(), layout.Get());

  RCPtr<TestControl> item = test::Create(clone);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->GetName() == u"item1");
  EXPECT_TRUE(item->FindChildByName(u"child"));
  // A null source gives an empty clone.
  EXPECT_FALSE(factory().CloneDescriptor(nullptr, layout, u"none"));
}

TEST_F(ControlFactoryTest, FirstLevelDescriptorsAreFoundFromTheLastInTheCurrentSkinOnly) {
  LoadSkins();
  ASSERT_EQ(factory().GetCurrentSkinIndex(), 0);
  EXPECT_EQ(factory().FindControlDescriptor(u"twice")->layout->layoutOrder, 2) << "the later definition wins";
  EXPECT_TRUE(factory().FindControlDescriptor(u"top"));
  EXPECT_FALSE(factory().FindControlDescriptor(u"inner")) << "only the first level is searched";
  EXPECT_FALSE(factory().FindControlDescriptor(u"deep"));
  EXPECT_FALSE(factory().FindControlDescriptor(u"Top")) << "names compare exactly";
  // The returned reference is the element inside the skin itself, not a copy of it.
  EXPECT_EQ(&factory().FindControlDescriptor(u"top"), &factory().GetSkins()[0]->subControls[0])
      << "the answer is the skin's own element";

  factory().SetCurrentSkinIndex(1);
  EXPECT_FALSE(factory().FindControlDescriptor(u"twice"));
  EXPECT_EQ(factory().FindControlDescriptor(u"top").Get(), factory().GetSkins()[1]->subControls[0].Get());
  // No current skin: nothing is found and nothing is made; the empty answer is one shared pointer.
  for (int outside : {2, -1}) {
    factory().SetCurrentSkinIndex(outside);
    EXPECT_FALSE(factory().FindControlDescriptor(u"top"));
    // Two different misses return the same address, because both are the one shared empty pointer.
    EXPECT_EQ(&factory().FindControlDescriptor(u"top"), &factory().FindControlDescriptor(u"other"));
    EXPECT_FALSE(factory().CreateControl(WideString(u"top"), nullptr));
  }
}

TEST_F(ControlFactoryTest, ATopLevelControlMadeByNameIsVisibleAndAttachedToItsWindow) {
  LoadSkins();
  test::TestWindowServices services;
  RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&services);
  // The descriptor is hidden first. Creating it by name must still give a visible control and
  // write visible back into the descriptor.
  factory().FindControlDescriptor(u"top")->layout->visible = false;

  RCPtr<TestControl> top(factory().CreateControl(WideString(u"top"), window));
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->IsInitialized());
  EXPECT_TRUE(top->GetLayoutRules()->visible);
  EXPECT_TRUE(factory().FindControlDescriptor(u"top")->layout->visible);
  // A top-level control gets the window in its slot and has no parent.
  EXPECT_EQ(top->GetRootWindowSlot().Get(), window.Get());
  EXPECT_FALSE(top->GetParent());
  ASSERT_TRUE(top->FindChildByName(u"inner"));
  EXPECT_TRUE(top->FindChildByName(u"inner")->FindChildByName(u"deep"));

  // Only first-level names can be created by name, so a nested or missing name gives nothing.
  EXPECT_FALSE(factory().CreateControl(WideString(u"inner"), window));
  EXPECT_FALSE(factory().CreateControl(WideString(u"missing"), window));
  // Closing releases the control from the window before the test ends.
  top->Close();
}

TEST_F(ControlFactoryTest, ReapplyingHandsTheCurrentSkinsDescriptorToAFirstLevelControl) {
  LoadSkins();
  RCPtr<TestControl> top(factory().CreateControl(WideString(u"top"), nullptr));
  ASSERT_TRUE(top);
  RCPtr<TestControl> inner = test::Child(top, u"inner");
  // Null and nested controls both give E_FAIL, because only first-level controls are matched.
  EXPECT_EQ(factory().ReapplyDescriptor(nullptr), E_FAIL);
  EXPECT_EQ(factory().ReapplyDescriptor(inner), E_FAIL) << "a nested control is not found";

  factory().SetCurrentSkinIndex(1);
  // After switching to skin 1, top takes that skin's descriptor and is rebuilt from it, which
  // drops inner.
  EXPECT_EQ(factory().ReapplyDescriptor(top), S_OK);
  EXPECT_EQ(top->GetDescriptor().Get(), factory().GetSkins()[1]->subControls[0].Get());
  EXPECT_FALSE(top->FindChildByName(u"inner")) << "the second skin's top has no children";

  // An index past the loaded skins leaves nothing to apply.
  factory().SetCurrentSkinIndex(5);
  EXPECT_EQ(factory().ReapplyDescriptor(top), E_FAIL);
}

TEST_F(ControlFactoryTest, TheSkinFontIsWrittenOnlyWhereTheSkinSetsIt) {
  // Each row puts attributes on a skin and gives the expected result and outputs. The outputs
  // start as "before", 42 and 5. S_FALSE means no field was written, and S_OK means at least one
  // was.
  struct Row {
    const char* skinAttributes;
    HRESULT result;
    const char* name;
    float size;
    int32_t style;
  } rows[] = {
      {"FontName=\"Arial\" FontSize=\"9\" FontStyle=\"0\"", S_OK, "Arial", 9, 0},
      {"", S_FALSE, "before", 42, 5},
      {"FontSize=\"11.25\"", S_OK, "before", 11.25f, 5},
      // A size under 1 and the style -1 are "not set".
      {"FontName=\"Tahoma\" FontSize=\"0.5\" FontStyle=\"-1\"", S_OK, "Tahoma", 42, 5},
      {"FontSize=\"0.5\" FontStyle=\"-1\"", S_FALSE, "before", 42, 5},
      {"FontStyle=\"1\"", S_OK, "before", 42, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.skinAttributes);
    // A fresh factory for each row keeps the previous row's skin from being read.
    app->factory = VL::LControlFactory::Create(u"TestApp");
    LoadSkins(("<Skins><Skin Name=\"s\" " + std::string(row.skinAttributes) + "/></Skins>").c_str());
    WideString name(u"before");
    float size = 42;
    int32_t style = 5;
    EXPECT_EQ(factory().GetSkinFont(name, size, style), row.result);
    EXPECT_EQ(name.ToNarrow().GetText(), std::string(row.name));
    EXPECT_EQ(size, row.size);
    EXPECT_EQ(style, row.style);
  }
  // No skin at all.
  app->factory = VL::LControlFactory::Create(u"TestApp");
  WideString name(u"before");
  float size = 42;
  int32_t style = 5;
  EXPECT_EQ(factory().GetSkinFont(name, size, style), S_FALSE);
  EXPECT_EQ(size, 42);
}

}  // namespace
