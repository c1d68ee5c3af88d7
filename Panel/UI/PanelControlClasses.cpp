/*
 * A fixed table pairs each factory name the skin uses with the creation function of its control
 * class, and RegisterPanelControlClasses hands the rows to the factory in table order.
 */
#include "PanelControlClasses.h"

#include "Common/BufferSizePanel.h"
#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/SampleRatePanel.h"
#include "DeviceView.h"
#include "MainControl.h"

namespace VL {
namespace {

const struct {
  const WCHAR* name;
  ControlCreateFunction create;
} kPanelControlClasses[] = {
    {u"ControlPanel.MainControl", &CreateControl<LMainControl>},
    {u"ControlPanel.Panel.DriverStandardProperties", &CreateControl<LDriverStandardPropertiesPanel>},
    {u"ControlPanel.View.Device", &CreateControl<LDeviceView>},
    {u"ControlPanel.Panel.SampleRate", &CreateControl<LSampleRatePanel>},
    {u"ControlPanel.Panel.BufferSize", &CreateControl<LBufferSizePanel>},
};

}  // namespace

void RegisterPanelControlClasses(LControlFactory& factory) {
  // Each wide name is passed through StringT before it is registered.
  for (const auto& row : kPanelControlClasses) factory.RegisterControlClass(StringT<WCHAR, char>(row.name), row.create);
}

}  // namespace VL
