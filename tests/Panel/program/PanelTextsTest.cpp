// The panel program on the simulated machine, once with each renderer: what the user reads is there whole.
// Every buffer size of the unit's step-mode ranges fits its value label's place beside the plus button,
// "Version" and its number stand a word apart, and the open rate list shows all four of the unit's rates in
// rows at least the skin's 16 pixels and the text high, inside the window. Headless; the checks run
// on the panel's thread once the unit's values show.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Application.h"
#include "Application/MFCFrameworkAppBase.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "PanelProgramRun.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Renderer/Renderer.h"
#include "SimulatedMachine.h"
#include "System/RootWindow.h"

namespace {

using String = VL::StringT<WCHAR, char>;

constexpr char kDevice[] = "viewDevice/";
constexpr char kSizes[] = "viewDevice/panelDriverStandardProperties/panelBufferSize/";
constexpr char kRates[] = "viewDevice/panelDriverStandardProperties/panelSampleRate/comboBoxSampleRate";

std::string Narrow(const String& text) { return text.ToNarrow().GetText(); }

VL::RCPtr<VL::LControl> Find(const VL::ConstRCPtr<VL::LControl>& main, const std::string& path) {
  return panelrun::FindControlByPath(main, path.c_str());
}

double Right(const VL::LControl& control) { return control.GetFrame().x + control.GetFrame().width; }

float TextWidth(const String& text, const VL::LControl& control) {
  VL::ConstRCPtr<VL::LMeasurementRenderer> renderer = VL::GetMeasurementRenderer();
  return renderer ? renderer->MeasureText(text, control.GetFont()).width : -1;
}

float TextHeight(const String& text, const VL::LControl& control) {
  VL::ConstRCPtr<VL::LMeasurementRenderer> renderer = VL::GetMeasurementRenderer();
  return renderer ? renderer->MeasureText(text, control.GetFont()).height : -1;
}

// What the user cannot read whole on the window as it is now; empty when everything reads.
std::vector<std::string> TextsNotWhole(const VL::ConstRCPtr<VL::LControl>& main) {
  std::vector<std::string> faults;
  VL::RCPtr<VL::LControl> page = Find(main, std::string(kSizes).substr(0, sizeof(kSizes) - 2));
  VL::RCPtr<VL::LControl> plus = Find(main, std::string(kSizes) + "buttonInc");
  VL::RCPtr<VL::LControl> value = Find(main, std::string(kSizes) + "labelValue");
  if (!page || !plus || !value) return {"no buffer-size page"};
  // The unit's ranges at its rates: 64 to 4096 by 32 (44.1 and 48 kHz) and 128 to 4096 by 64.
  const String shown = value->GetText();
  const struct {
    unsigned minimum, maximum, step;
  } ranges[] = {{64, 4096, 32}, {128, 4096, 64}};
  for (const auto& range : ranges) {
    for (unsigned size = range.minimum; size <= range.maximum; size += range.step) {
      const String text = String::Format(u"%u", size);
      value->SetText(text);
      const bool whole = value->GetFrame().x >= Right(*plus) && Right(*value) <= page->GetFrame().width &&
                         value->GetFrame().width >= TextWidth(text, *value);
      if (!whole) faults.push_back("buffer size " + Narrow(text) + " cut at " + std::to_string(Right(*value)));
    }
  }
  value->SetText(shown);

  VL::RCPtr<VL::LControl> version = Find(main, std::string(kDevice) + "labelVersion");
  VL::RCPtr<VL::LControl> number = Find(main, std::string(kDevice) + "labelVersionNumber");
  if (!version || !number) return {"no version labels"};
  const double gap = number->GetFrame().x - Right(*version);
  if (gap < TextWidth(String(u" "), *number)) faults.push_back("\"Version\" touches its number: " + std::to_string(gap));

  VL::RCPtr<VL::LComboBox> rates(VL::ConstRCPtr<VL::LComboBox>(Find(main, kRates)));
  if (!rates || rates->GetItemCount() != 4) return {"not four rates"};
  rates->ShowDropDown(true);
  VL::ConstRCPtr<VL::LListBox> list = rates->GetListBox();
  if (!rates->IsDropDownOpen() || !list) {
    faults.push_back("the rate list does not open");
  } else {
    const int row = list->GetItemHeight();
    const float textHeight = TextHeight(String(u"96000"), *rates);
    if (row < 16 || row < textHeight) faults.push_back("rows of " + std::to_string(row) + " cut the text");
    const double client = list->GetLookClientRect(-1).height;
    if (client < 4.0 * row) faults.push_back("the list shows " + std::to_string(client / row) + " of 4 rows");
    const double top = list->GetPositionInRoot().y;
    if (top < 0 || top + list->GetFrame().height > main->GetFrame().height) faults.push_back("the list leaves the window");
  }
  rates->ShowDropDown(false);
  return faults;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(PanelTextsTest, EveryBufferSizeTheVersionAndEveryRateReadWholeUnderBothRenderers) {
  machine::SimulatedMachine machine;
  ASSERT_TRUE(machine.Ready()) << "the driver did not start the emulated interface";
  std::string error;
  ASSERT_TRUE(paneltest::InstallPanelProduct(&error)) << error;

  for (int rendererType : {VL::LRenderer::kGDIPlus, VL::LRenderer::kOpenGL}) {
    SCOPED_TRACE(rendererType == VL::LRenderer::kOpenGL ? "OpenGL" : "GDI+");
    bool checked = false, closing = false;
    int renderer = -1;
    std::vector<std::string> faults;
    const auto deadline = std::chrono::steady_clock::now() + paneltest::kProgramHang;
    const auto step = [&](LApplication& application) {
      HWND hwnd = FindWindowW(VL::MFCFrameworkAppBase::GetWindowClassName(), nullptr);
      if (closing) return;
      VL::LRootWindow* window = application.GetRootWindowCount() > 0 ? application.GetRootWindow(0) : nullptr;
      VL::ConstRCPtr<VL::LControl> main = window ? window->GetRootControl() : nullptr;
      VL::RCPtr<VL::LControl> value = main ? Find(main, std::string(kSizes) + "labelValue") : nullptr;
      // The unit's values have come once the step-mode value label shows a size.
      const bool shown = value && value->GetLayoutRules()->visible && !value->GetText().IsEmpty();
      if (shown) {
        renderer = window->GetRenderer() ? window->GetRenderer()->GetRendererType() : -1;
        faults = TextsNotWhole(main);
        checked = true;
      }
      if ((shown || std::chrono::steady_clock::now() > deadline) && hwnd) {
        PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        closing = true;
      }
    };
    EXPECT_EQ(paneltest::RunPanelProgram(step, rendererType), 1);
    EXPECT_TRUE(checked) << "the unit's values never showed";
    EXPECT_EQ(renderer, rendererType);
    EXPECT_TRUE(faults.empty()) << Joined(faults);
  }
  machine.Unload();
}

}  // namespace
