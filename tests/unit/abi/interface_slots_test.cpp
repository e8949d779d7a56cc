// The virtual-table slot of every operation that the host, driver and module
// interfaces number, checked against the layout the compiler gives them.
//
// The numbers below are copied from the contract, not derived from our
// headers: a test compiled against our own headers cannot otherwise notice
// that an interface's order drifted (every caller and every implementation
// in this tree would drift with it, while a host or driver built elsewhere
// would call the wrong operation).
//
// How the contract's numbers map to slots (Itanium C++ ABI, as used by g++
// and clang on Linux): a virtual destructor takes two vtable entries, the
// complete-object destructor (index 0) and the deleting destructor (index 1).
// Every interface here starts with its destructor, so these two always lead:
// - Where the contract counts the destructor as the 1st operation (the host
//   and driver interfaces, the module object, dialogs, listeners), its Nth
//   operation (N >= 2) sits at vtable index N: the destructor's two entries
//   make up for counting it once.
// - Where it numbers the operations after the destructor from 1 (the UI
//   system's three interfaces), operation #n sits at index n + 1.
// TheDestructorTakesTheFirstTwoEntries checks the premise on each root.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "tov/base/drivers.h"
#include "tov/base/interface.h"
#include "tov/hid/input.h"
#include "tov/host/module.h"
#include "tov/host/services.h"
#include "tov/ui/dialog.h"
#include "tov/ui/driver.h"
#include "tov/ui/text_input_area.h"
#include "tov/ui/title.h"
#include "tov/ui/ui_system.h"
#include "tov/ui/window.h"

namespace {

// The vtable index a pointer to a virtual member function stands for, or -1
// when the member is not virtual or lives in a secondary base (an adjusted
// `this`: not in the interface's own vtable). Itanium represents the pointer
// as {ptr, adj}; for a virtual function, ptr is 1 + the entry's byte offset
// (on ARM, where function addresses may be odd, ptr is the offset and the
// flag is the low bit of adj instead).
template <class Class, class Function>
std::ptrdiff_t VtableIndex(Function Class::*member) {
  static_assert(sizeof(member) == 2 * sizeof(std::uintptr_t), "not an Itanium pointer to member function");
  std::uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
#if defined(__arm__) || defined(__aarch64__)
  if ((words[1] & 1) == 0 || (words[1] >> 1) != 0) return -1;
  return static_cast<std::ptrdiff_t>(words[0] / sizeof(void*));
#else
  if ((words[0] & 1) == 0 || words[1] != 0) return -1;
  return static_cast<std::ptrdiff_t>((words[0] - 1) / sizeof(void*));
#endif
}

// How an interface's operations are numbered in the contract.
enum class Numbering {
  kDestructorIsFirst,     // 1 destructor, 2 first operation, ...: index = N
  kAfterTheDestructor,    // destructor, then #1, #2, ...: index = n + 1
};

struct Slot {
  const char* operation;    // qualified name, for the message
  std::ptrdiff_t index;     // where the compiler put it
  int number;               // the contract's number
  Numbering numbering;      // how that number counts
};

std::ptrdiff_t Expected(const Slot& slot) {
  return slot.numbering == Numbering::kDestructorIsFirst ? slot.number : slot.number + 1;
}

#define TOV_SLOT(member, number, numbering) Slot{#member, VtableIndex(&member), number, Numbering::numbering}
#define TOV_NTH(member, number) TOV_SLOT(member, number, kDestructorIsFirst)
#define TOV_NUM(member, number) TOV_SLOT(member, number, kAfterTheDestructor)

// clang-format off
const Slot kSlots[] = {
    // --- Host interfaces (the destructor is the 1st operation).
    TOV_NTH(tov::IInterfaceFactory::QueryInterface, 2),
    TOV_NTH(tov::IAppInfo::GetAppInfo, 2),
    TOV_NTH(tov::IAppInfo::GetName, 3),
    TOV_NTH(tov::ILogger::RegisterCategories, 2),
    TOV_NTH(tov::ILogger::UnregisterCategories, 3),
    TOV_NTH(tov::ILogger::AttachSink, 4),
    TOV_NTH(tov::ISettingsRegistry::RegisterOwner, 2),
    TOV_NTH(tov::ISettingsRegistry::UnregisterOwner, 3),
    TOV_NTH(tov::ISettingsRegistry::FindSetting, 4),
    TOV_NTH(tov::ISettingsRegistry::ListSettings, 5),
    TOV_NTH(tov::ISettingsRegistry::ListCommands, 6),
    TOV_NTH(tov::ISettingsRegistry::SetSettingText, 8),
    TOV_NTH(tov::ISettingsRegistry::SaveToFile, 14),
    TOV_NTH(tov::ISettingsPins::PinListed, 2),
    TOV_NTH(tov::ui::ITextInputArea::SetTextInputArea, 2),
    TOV_NTH(tov::hid::IInputSystem::GetSettings, 2),
    TOV_NTH(tov::hid::IInputSystem::SuspendInput, 9),
    TOV_NTH(tov::hid::IInputSystem::ResumeInput, 10),
    TOV_NTH(tov::hid::IInputSystem::DeliverInput, 23),
    TOV_NTH(tov::hid::IInputSystem::SetPointerOwned, 24),
    TOV_NTH(tov::hid::IInputSystem::GetWantedPointerMode, 25),
    TOV_NTH(tov::hid::IInputSystem::SubscribePointerMode, 26),
    TOV_NTH(tov::hid::IInputSystem::GetBindings, 27),
    TOV_NTH(tov::hid::IInputSystem::ParseChord, 30),
    TOV_NTH(tov::hid::IInputSystem::FormatChord, 31),
    TOV_NTH(tov::hid::IInputBindings::ListBinds, 5),
    TOV_NTH(tov::hid::IInputBindings::ActionOf, 11),
    TOV_NTH(tov::hid::IInputBindings::FindBind, 12),
    TOV_NTH(tov::apu::IAudioSystem::SetFocused, 8),
    TOV_NTH(tov::gpu::IGraphicsSystem::GetDriverName, 4),
    TOV_NTH(tov::gpu::IGraphicsSystem::GetFrameStats, 6),
    TOV_NTH(tov::ui::IAchievementProvider::ListAchievements, 2),
    TOV_NTH(tov::ui::IAchievementProvider::GetIcon, 3),
    TOV_NTH(tov::ui::IAchievementProvider::SubscribeUnlocks, 4),
    TOV_NTH(tov::ui::IUIDrawSink::SubmitDrawData, 2),

    // --- The UI driver.
    TOV_NTH(tov::ui::IUIDriver::Shutdown, 4),
    TOV_NTH(tov::ui::IUIDriver::HasDisplay, 5),
    TOV_NTH(tov::ui::IUIDriver::OpenWindow, 6),
    TOV_NTH(tov::ui::IUIDriver::CloseWindow, 7),
    TOV_NTH(tov::ui::IUIDriver::SetTitle, 8),
    TOV_NTH(tov::ui::IUIDriver::SetWindowSize, 9),
    TOV_NTH(tov::ui::IUIDriver::SetSizeLimits, 10),
    TOV_NTH(tov::ui::IUIDriver::SetFullscreen, 11),
    TOV_NTH(tov::ui::IUIDriver::WindowCommand, 12),
    TOV_NTH(tov::ui::IUIDriver::SetCursorVisible, 13),
    TOV_NTH(tov::ui::IUIDriver::SetWindowPointerMode, 14),
    TOV_NTH(tov::ui::IUIDriver::SetMouseCapture, 15),
    TOV_NTH(tov::ui::IUIDriver::GetContentScale, 16),
    TOV_NTH(tov::ui::IUIDriver::GetWindowSize, 17),
    TOV_NTH(tov::ui::IUIDriver::IsFocused, 18),
    TOV_NTH(tov::ui::IUIDriver::SetTextInput, 19),
    TOV_NTH(tov::ui::IUIDriver::QueryWindow, 20),
    TOV_NTH(tov::ui::IUIDriver::PumpEvents, 21),
    TOV_NTH(tov::ui::IUIDriver::Wake, 22),
    TOV_NTH(tov::ui::IUIDriver::ShowMessageBox, 23),
    TOV_NTH(tov::ui::IUIDriver::ShowFileDialog, 24),
    TOV_NTH(tov::ui::IUIDriver::ListA, 25),
    TOV_NTH(tov::ui::IUIDriver::ListB, 26),
    TOV_NTH(tov::ui::IUIDriver::GetClipboardText, 27),
    TOV_NTH(tov::ui::IUIDriver::SetClipboardText, 28),

    // --- The module object.
    TOV_NTH(tov::IModule::GetName, 2),
    TOV_NTH(tov::IModule::GetRequiredInterfaces, 3),
    TOV_NTH(tov::IModule::GetProvidedInterfaces, 4),
    TOV_NTH(tov::IModule::Initialize, 5),
    TOV_NTH(tov::IModule::Shutdown, 6),
    TOV_NTH(tov::IModule::Start, 7),
    TOV_NTH(tov::IModule::Stop, 8),
    TOV_NTH(tov::IModule::QueryInterface, 9),

    // --- Dialogs and event listeners, which hosts implement for the module.
    TOV_NTH(tov::ui::IDialog::Draw, 2),
    TOV_NTH(tov::ui::IDialog::OnClose, 3),
    TOV_NTH(tov::ui::IDialog::HasContent, 4),
    TOV_NTH(tov::ui::IDialog::WantsInput, 5),
    TOV_NTH(tov::ui::IDialog::OnShow, 6),
    TOV_NTH(tov::ui::IDialog::OnToggleOpen, 7),
    TOV_NTH(tov::ui::IUIEventListener::OnWindowEvent, 2),
    TOV_NTH(tov::ui::IUIEventListener::OnInputEvent, 3),

    // --- The UI system's interfaces (numbered after the destructor).
    TOV_NUM(tov::ui::IUISystem::GetSettings, 1),
    TOV_NUM(tov::ui::IUISystem::IsHeadless, 2),
    TOV_NUM(tov::ui::IUISystem::IsWindowOpen, 3),
    TOV_NUM(tov::ui::IUISystem::IsWindowFocused, 4),
    TOV_NUM(tov::ui::IUISystem::GetVideoMode, 5),
    TOV_NUM(tov::ui::IUISystem::QueryWindow, 6),
    TOV_NUM(tov::ui::IUISystem::PostWindowCommand, 7),
    TOV_NUM(tov::ui::IUISystem::IsUIThread, 8),
    TOV_NUM(tov::ui::IUISystem::Post, 9),
    TOV_NUM(tov::ui::IUISystem::RunSynchronous, 10),
    TOV_NUM(tov::ui::IUISystem::AddEventListener, 11),
    TOV_NUM(tov::ui::IUISystem::GetFontAtlas, 12),
    TOV_NUM(tov::ui::IUISystem::GetStyle, 13),
    TOV_NUM(tov::ui::IUISystem::GetIO, 14),
    TOV_NUM(tov::ui::IUISystem::GetTheme, 15),
    TOV_NUM(tov::ui::IUISystem::AddOverlays, 16),
    TOV_NUM(tov::ui::IUISystem::SetOverlayVisible, 17),
    TOV_NUM(tov::ui::IUISystem::ToggleOverlay, 18),
    TOV_NUM(tov::ui::IUISystem::FindOverlay, 19),
    TOV_NUM(tov::ui::IUISystem::IsAnyOverlayOpen, 20),
    TOV_NUM(tov::ui::IUISystem::AdoptDialog, 21),
    TOV_NUM(tov::ui::IUISystem::ShowDialog, 22),
    TOV_NUM(tov::ui::IUISystem::HasOpenDialogs, 23),
    TOV_NUM(tov::ui::IUISystem::RenderOverlays, 24),
    TOV_NUM(tov::ui::IUISystem::ShowMessage, 25),
    TOV_NUM(tov::ui::IUISystem::ShowMessageBox, 26),
    TOV_NUM(tov::ui::IUISystem::ShowFileDialog, 27),
    TOV_NUM(tov::ui::IUISystem::ShowPrompt, 28),
    TOV_NUM(tov::ui::IUISystem::CloseAllDialogs, 29),
    TOV_NUM(tov::ui::IUISystem::GetDriverListA, 30),
    TOV_NUM(tov::ui::IUISystem::GetDriverListB, 31),
    TOV_NUM(tov::ui::IUIControl::AttachTitle, 1),
    TOV_NUM(tov::ui::IUIControl::DetachTitle, 2),
    TOV_NUM(tov::ui::IUIControl::RequestQuit, 3),
    TOV_NUM(tov::ui::IUIControl::SetCloseHandler, 4),
    TOV_NUM(tov::ui::IUIControl::SetResizeHandler, 5),
    TOV_NUM(tov::ui::IUIControl::WaitForWork, 6),
    TOV_NUM(tov::ui::IUIControl::BeginStop, 7),
    TOV_NUM(tov::ui::IUIControl::PumpEvents, 8),
    TOV_NUM(tov::IUIThread::IsUIThread, 1),
    TOV_NUM(tov::IUIThread::Post, 2),
    TOV_NUM(tov::IUIThread::RunSynchronous, 3),
};
// clang-format on

TEST(InterfaceSlots, EveryNumberedOperationSitsInItsContractSlot) {
  for (const Slot& slot : kSlots) {
    EXPECT_EQ(slot.index, Expected(slot))
        << slot.operation << " is operation " << slot.number
        << (slot.numbering == Numbering::kDestructorIsFirst ? " counting the destructor as the 1st"
                                                            : " after the destructor")
        << ", so vtable index " << Expected(slot) << ", but the compiler put it at " << slot.index
        << " (-1: not virtual, or not in the interface's primary vtable)";
  }
}

// --- The premise: each root interface's destructor is its first virtual
// function, and takes entries 0 (complete object) and 1 (deleting).

int g_destroyed = 0;

struct InterfaceProbe final : tov::IInterface {
  ~InterfaceProbe() override { ++g_destroyed; }
};
struct DialogProbe final : tov::ui::DialogBase {
  ~DialogProbe() override { ++g_destroyed; }
  bool Draw(ImGuiIO&) override { return true; }
};
struct ListenerProbe final : tov::ui::IUIEventListener {
  ~ListenerProbe() override { ++g_destroyed; }
  void OnWindowEvent(const tov::ui::WindowEvent&) override {}
  void OnInputEvent(tov::ui::InputEvent&) override {}
};
struct SinkProbe final : tov::ui::IUIDrawSink {
  ~SinkProbe() override { ++g_destroyed; }
  void SubmitDrawData(ImDrawData*) override {}
};

// Calls vtable entry `index` of `object` as a destructor taking only `this`.
template <class Root>
void CallEntry(Root* object, std::size_t index) {
  using Entry = void (*)(Root*);
  Entry* vtable = nullptr;
  std::memcpy(&vtable, static_cast<void*>(object), sizeof vtable);
  vtable[index](object);
}

// Entry 0 destroys without freeing (the object lives in our buffer), entry
// 1 destroys and frees (a heap object; ASan would report a mismatch or a
// leak if it did not free what new allocated).
template <class Probe, class Root>
void CheckDestructorEntries(const char* root) {
  SCOPED_TRACE(root);
  alignas(Probe) unsigned char buffer[sizeof(Probe)];
  Root* in_place = new (buffer) Probe;
  g_destroyed = 0;
  CallEntry<Root>(in_place, 0);
  EXPECT_EQ(g_destroyed, 1) << "entry 0 is not the destructor";

  Root* on_heap = new Probe;
  g_destroyed = 0;
  CallEntry<Root>(on_heap, 1);
  EXPECT_EQ(g_destroyed, 1) << "entry 1 is not the deleting destructor";
}

TEST(InterfaceSlots, TheDestructorTakesTheFirstTwoEntries) {
  CheckDestructorEntries<InterfaceProbe, tov::IInterface>("tov::IInterface");
  CheckDestructorEntries<DialogProbe, tov::ui::IDialog>("tov::ui::IDialog");
  CheckDestructorEntries<ListenerProbe, tov::ui::IUIEventListener>("tov::ui::IUIEventListener");
  CheckDestructorEntries<SinkProbe, tov::ui::IUIDrawSink>("tov::ui::IUIDrawSink");
}

}  // namespace
