// Out-of-line destructors of the interfaces that cross library boundaries.
//
// Each is the key function of its class, so the class's virtual table and
// type information are emitted here once, exported from libtovbase, and
// every library and the host share them (dynamic_cast and exceptions across
// the boundary depend on one copy).
#include "tov/base/drivers.h"
#include "tov/base/interface.h"
#include "tov/base/log.h"
#include "tov/hid/input.h"
#include "tov/host/module.h"
#include "tov/host/services.h"
#include "tov/ui/dialog.h"
#include "tov/ui/driver.h"
#include "tov/ui/text_input_area.h"
#include "tov/ui/title.h"
#include "tov/ui/ui_system.h"
#include "tov/ui/window.h"

namespace tov {
IInterface::~IInterface() = default;
IDriver::~IDriver() = default;
IDriverContext::~IDriverContext() = default;
IModule::~IModule() = default;
IInterfaceFactory::~IInterfaceFactory() = default;
IAppInfo::~IAppInfo() = default;
ILogger::~ILogger() = default;
ISettingsRegistry::~ISettingsRegistry() = default;
ISettingsPins::~ISettingsPins() = default;
IUIThread::~IUIThread() = default;
}  // namespace tov

namespace tov::apu {
IAudioSystem::~IAudioSystem() = default;
}  // namespace tov::apu

namespace tov::gpu {
IGraphicsSystem::~IGraphicsSystem() = default;
}  // namespace tov::gpu

namespace tov::hid {
IInputBindings::~IInputBindings() = default;
IInputSystem::~IInputSystem() = default;
}  // namespace tov::hid

namespace tov::ui {
IUIEventListener::~IUIEventListener() = default;
IUIDriver::~IUIDriver() = default;
ITextInputArea::~ITextInputArea() = default;
IDialog::~IDialog() = default;
IAchievementProvider::~IAchievementProvider() = default;
IUIDrawSink::~IUIDrawSink() = default;
IUISystem::~IUISystem() = default;
IUIControl::~IUIControl() = default;
}  // namespace tov::ui
