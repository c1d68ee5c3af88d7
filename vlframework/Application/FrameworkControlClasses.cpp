/*
 * Registers the framework's control classes with a control factory, working through a fixed table.
 * Each row of the table holds a factory name, the function that makes the control, and a line
 * number to report if the factory refuses the row. Several names make the same class: both ListBox
 * names make LListBox, and OverlayButton makes LListBoxItem. Rows are entered in table order, so a
 * refusal leaves the earlier rows registered and the later ones never entered.
 */
#include "Application/FrameworkControlClasses.h"

#include "Controls/Button.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/ComboBox.h"
#include "Controls/CheckedListBox.h"
#include "Controls/ComboSlider.h"
#include "Controls/FileDropper.h"
#include "Controls/Knob.h"
#include "Controls/Label.h"
#include "Controls/LevelMeter.h"
#include "Controls/ListBox.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/PopupMenu.h"
#include "Controls/ComboMenu.h"
#include "Controls/MainMenu.h"
#include "Controls/MultiColumnListBox.h"
#include "Controls/NumericUpDown.h"
#include "Controls/Panel.h"
#include "Controls/ProgressBar.h"
#include "Controls/Scrollbar.h"
#include "Controls/Slider.h"
#include "Controls/SplitterH.h"
#include "Controls/SplitterV.h"
#include "Controls/StatusBar.h"
#include "Controls/TabControl.h"
#include "Controls/TextBox.h"
#include "Controls/ToolTip.h"
#include "Utilities/Exception.h"

namespace VL {
namespace {

struct ControlClass {
  const WCHAR* name;
  ControlCreateFunction create;
  int line;  // where a refused registration says it failed
};

// The classes that exist so far; the controls library adds its rows as its classes come.
const ControlClass kControlClasses[] = {
    {u"Framework.Button", &CreateControl<LButton>, 91},
    {u"Framework.OverlayButton", &CreateControl<LListBoxItem>, 94},
    {u"Framework.ListBox", &CreateControl<LListBox>, 96},
    {u"Framework.listboxNoScroll", &CreateControl<LListBox>, 97},
    {u"Framework.ListBoxItem", &CreateControl<LListBoxItem>, 98},
    {u"Framework.CheckedListBox", &CreateControl<LCheckedListBox>, 99},
    {u"Framework.CheckedListBoxItem", &CreateControl<LCheckedListBoxItem>, 100},
    {u"Framework.ListBoxWithIcons", &CreateControl<LCheckedListBox>, 101},
    {u"Framework.listbox2ColumnSortable", &CreateControl<LMultiColumnListBox>, 102},
    {u"Framework.ScrollBar", &CreateControl<LScrollbar>, 103},
    {u"Framework.ScrollChannel", &CreateControl<LPanel>, 104},
    {u"Framework.ComboBox", &CreateControl<LComboBox>, 105},
    {u"Framework.ComboTextBox", &CreateControl<LComboBox>, 106},
    {u"Framework.CheckedComboBox", &CreateControl<LCheckedComboBox>, 107},
    {u"Framework.ComboBoxWithIcons", &CreateControl<LCheckedComboBox>, 108},
    {u"Framework.ComboSlider", &CreateControl<LComboSlider>, 109},
    {u"Framework.ComboSlider.DropDownPanel", &CreateControl<LPanel>, 110},
    {u"Framework.Slider", &CreateControl<LSlider>, 111},
    {u"Framework.Knob", &CreateControl<LKnob>, 112},
    {u"Framework.TabControl", &CreateControl<LTabControl>, 113},
    {u"Framework.Label", &CreateControl<LLabel>, 114},
    {u"Framework.TextBox", &CreateControl<LTextBox>, 115},
    {u"Framework.NumericUpDown", &CreateControl<LNumericUpDown>, 116},
    {u"Framework.Panel", &CreateControl<LPanel>, 117},
    {u"Framework.ToolTip", &CreateControl<LToolTip>, 118},
    {u"Framework.PopupMenu", &CreateControl<LPopupMenu>, 119},
    {u"Framework.MenuItem", &CreateControl<LMenuListBoxItem>, 120},
    {u"Framework.ComboMenu", &CreateControl<LComboMenu>, 121},
    {u"Framework.MainMenu", &CreateControl<LMainMenu>, 122},
    {u"Framework.FileDropper", &CreateControl<LFileDropper>, 123},
    {u"Framework.StatusBar", &CreateControl<LStatusBar>, 124},
    {u"Framework.SplitterH", &CreateControl<LSplitterH>, 125},
    {u"Framework.SplitterV", &CreateControl<LSplitterV>, 126},
    {u"Framework.LevelMeter", &CreateControl<LLevelMeter>, 127},
    {u"Framework.ProgressBar", &CreateControl<LProgressBar>, 128},
};

}  // namespace

void RegisterFrameworkControlClasses(LControlFactory& factory) {
  for (const ControlClass& row : kControlClasses) {
    int result = factory.RegisterControlClass(StringT<WCHAR, char>(row.name), row.create);
    // Only a negative result counts as a refusal; zero or a positive result lets the loop go on to
    // the next row.
    if (result < 0)
      ThrowFailedResult(result, ThrowSite{"VL::LFrameworkApp::RunApplicationStartup", "Application\\FrameworkApp", row.line});
  }
}

}  // namespace VL
