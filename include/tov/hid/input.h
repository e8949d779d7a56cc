// Input records shared by the UI driver, the UI system and the title's
// input system, and the title input system's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/interface.h"
#include "tov/base/scope_guard.h"
#include "tov/base/settings.h"

namespace tov::hid {

/// Kinds of input events. 7..9 are made by the UI system for the title.
///
/// The game-controller kinds (10..14) came later and were appended: a driver, a listener
/// or a title made before them never sees a value it knows change its meaning, and one
/// that ignores kinds it does not know keeps working when they arrive. They use the
/// slots below as the records that carry them say, and the field `pad`, made of bytes
/// that were reserved (zero in every older record).
enum class InputEventType : std::uint8_t {
  KeyDown = 0,
  KeyUp = 1,
  Char = 2,
  MouseDown = 3,
  MouseUp = 4,
  MouseMove = 5,
  MouseWheel = 6,
  FocusGained = 7,
  FocusLost = 8,
  WindowResized = 9,
  PadButtonDown = 10,  ///< `button` a PadButton went down on the pad `pad`
  PadButtonUp = 11,    ///< `button` a PadButton went up on the pad `pad`
  PadAxis = 12,        ///< `button` a PadAxis of the pad `pad` moved to `x` (-1..1; triggers 0..1)
  PadAdded = 13,       ///< the pad `pad` was connected (or found at start)
  PadRemoved = 14,     ///< the pad `pad` was disconnected; its buttons count as released
};

/// Buttons of a game controller, by place: South is the bottom face button (A on many
/// pads, Cross on others), East the right one, and so on.
enum PadButton : std::uint8_t {
  kPadSouth = 0,
  kPadEast = 1,
  kPadWest = 2,
  kPadNorth = 3,
  kPadBack = 4,
  kPadGuide = 5,
  kPadStart = 6,
  kPadLeftStick = 7,
  kPadRightStick = 8,
  kPadLeftShoulder = 9,
  kPadRightShoulder = 10,
  kPadDpadUp = 11,
  kPadDpadDown = 12,
  kPadDpadLeft = 13,
  kPadDpadRight = 14,
  kPadButtonCount = 15,  ///< buttons a pad reports; others (paddles, touchpad) are not reported
};

/// Axes of a game controller.
enum PadAxis : std::uint8_t {
  kPadLeftX = 0,         ///< -1 left .. 1 right
  kPadLeftY = 1,         ///< -1 up .. 1 down
  kPadRightX = 2,
  kPadRightY = 3,
  kPadLeftTrigger = 4,   ///< 0 released .. 1 pulled
  kPadRightTrigger = 5,
  kPadAxisCount = 6,
};

/// Modifier bits of key events and chords.
enum ModifierBits : std::uint8_t { kModShift = 1, kModCtrl = 2, kModAlt = 4 };

/// One input event (56 bytes, fixed layout). Key codes are Windows
/// virtual-key codes; positions are window pixels.
struct InputEvent {
  InputEventType type = InputEventType::KeyDown;  ///< what happened
  std::uint8_t reserved0 = 0;     ///< zero
  std::uint16_t key = 0;          ///< virtual-key code (key events)
  std::uint8_t modifiers = 0;     ///< ModifierBits held (key events)
  std::uint8_t reserved1[3] = {}; ///< zero
  std::uint32_t character = 0;    ///< code point (Char events)
  std::uint8_t button = 0;        ///< 0 left, 1 right, 2 middle, 3/4 extra; 5 is never given to the title
  std::uint8_t reserved2[3] = {}; ///< zero
  float x = 0.0f;                 ///< pointer x
  float y = 0.0f;                 ///< pointer y
  float dx = 0.0f;                ///< relative motion x (driver-defined, relative pointer mode)
  float dy = 0.0f;                ///< relative motion y
  float wheel_x = 0.0f;           ///< horizontal wheel delta
  float wheel = 0.0f;             ///< vertical wheel delta
  std::uint32_t size[2] = {};     ///< width, height (WindowResized)
  bool handled = false;           ///< the GUI or a key binding consumed it
  std::uint8_t reserved3[3] = {}; ///< zero
  std::uint32_t pad = 0;          ///< game-controller events: the pad's number, from 1, never reused in a run
};
static_assert(sizeof(InputEvent) == 56);
static_assert(offsetof(InputEvent, type) == 0);
static_assert(offsetof(InputEvent, key) == 2);
static_assert(offsetof(InputEvent, modifiers) == 4);
static_assert(offsetof(InputEvent, character) == 8);
static_assert(offsetof(InputEvent, button) == 12);
static_assert(offsetof(InputEvent, x) == 16);
static_assert(offsetof(InputEvent, y) == 20);
static_assert(offsetof(InputEvent, wheel) == 36);
static_assert(offsetof(InputEvent, size) == 40);
static_assert(offsetof(InputEvent, handled) == 48);
static_assert(offsetof(InputEvent, pad) == 52);

/// Pointer modes a title can want. 0 is the normal, visible pointer.
enum PointerMode : std::uint8_t {
  kPointerNormal = 0,    ///< visible, free
  kPointerHidden = 1,    ///< hidden while over the window
  kPointerConfined = 2,  ///< hidden and kept inside the window
  kPointerRelative = 3,  ///< hidden, relative motion only (mouse look)
};

/// Settings of the title's input system (scope "input").
class TOV_BASE_API InputSettings : public SettingOwner {
 public:
  InputSettings();
  ~InputSettings() override;
  /// Whether key bindings may be edited (the settings browser's bind rows).
  Setting<bool> allow_rebinding;
};

/// One binding of the title: an action bound to a chord.
struct BindingEntry {
  std::uint32_t chord = 0;   ///< the chord
  std::uint32_t action = 0;  ///< the action id
};

/// The title's key bindings: actions with names, bound to chords. A key
/// handle is the chord the bindings are grouped under. Every operation may be
/// called from any thread.
class TOV_BASE_API IInputBindings : public IInterface {
 public:
  ~IInputBindings() override;
  /// Declares an action (id, name); a known id is renamed. Threads: any.
  virtual void AddAction(std::uint32_t action, std::string_view name) = 0;       // 2
  /// Removes an action and its bindings. Threads: any.
  virtual void RemoveAction(std::uint32_t action) = 0;                           // 3
  /// Binds an action to a chord (several actions may share one). Threads: any.
  virtual Result<void> Bind(std::uint32_t action, std::uint32_t chord) = 0;      // 4
  /// Every binding grouped under the handle. Threads: any.
  virtual std::vector<BindingEntry> ListBinds(std::uint32_t handle) const = 0;   // 5
  /// Removes the binding of an action to a chord. Threads: any.
  virtual void Unbind(std::uint32_t action, std::uint32_t chord) = 0;            // 6
  /// The name of an action, empty if unknown. Threads: any.
  virtual std::string GetActionName(std::uint32_t action) const = 0;             // 7
  /// Every declared action id, in declaration order. Threads: any.
  virtual std::vector<std::uint32_t> ListActions() const = 0;                    // 8
  /// The action bound to a chord first, if any. Threads: any.
  virtual std::optional<std::uint32_t> FindAction(std::uint32_t chord) const = 0;  // 9
  /// Whether an action is active this moment (its chord is held). Threads: any.
  virtual bool IsActionDown(std::uint32_t action) const = 0;                     // 10
  /// The action of one entry of a handle, if it is still bound there. Threads: any.
  virtual std::optional<std::uint32_t> ActionOf(std::uint32_t handle, const BindingEntry& entry) const = 0;  // 11
  /// The handle for a name: a chord text, or the full name of a bind
  /// setting whose current text is a chord; none when it names no chord
  /// that has bindings. Threads: any.
  virtual std::optional<std::uint32_t> FindBind(std::string_view name) const = 0;  // 12
};

/// "tov::hid::IInputSystem" version 2: the title's input. The UI system feeds
/// it from the UI thread while the title reads it from its own threads, so
/// every operation may be called from any thread.
class TOV_BASE_API IInputSystem : public IInterface {
 public:
  ~IInputSystem() override;
  /// Its settings. Threads: any.
  virtual InputSettings* GetSettings() = 0;                                      // 2
  /// Name of the input system. Threads: any.
  virtual std::string_view GetName() const = 0;                                  // 3
  /// Whether input is suspended (taken by the GUI). Threads: any.
  virtual bool IsSuspended() const = 0;                                          // 4
  /// Whether the title owns the pointer. Threads: any.
  virtual bool IsPointerOwned() const = 0;                                       // 5
  /// Whether a key (virtual-key code) is held. Threads: any.
  virtual bool IsKeyDown(std::uint16_t key) const = 0;                           // 6
  /// Whether a mouse button is held. Threads: any.
  virtual bool IsMouseButtonDown(std::uint8_t button) const = 0;                 // 7
  /// Modifiers held now. Threads: any.
  virtual std::uint8_t GetModifiers() const = 0;                                 // 8
  /// The GUI takes input away from the title: held keys and buttons are released.
  /// Threads: any; the UI system calls it on the UI thread.
  virtual void SuspendInput() = 0;                                               // 9
  /// The GUI gives input back. Threads: any; the UI system calls it on the UI thread.
  virtual void ResumeInput() = 0;                                                // 10
  /// Pointer position in window pixels. Threads: any.
  virtual void GetPointerPosition(float& x, float& y) const = 0;                 // 11
  /// Relative motion since the last call (and resets it). Threads: any.
  virtual void TakePointerDelta(float& dx, float& dy) = 0;                       // 12
  /// Vertical wheel since the last call (and resets it). Threads: any.
  virtual float TakeWheel() = 0;                                                 // 13
  /// Text typed since the last call, UTF-8 (and resets it). Threads: any.
  virtual std::string TakeText() = 0;                                            // 14
  /// The oldest delivered event not yet taken; false when none. Threads: any.
  virtual bool PollEvent(InputEvent& event) = 0;                                 // 15
  /// Number of delivered events not yet taken. Threads: any.
  virtual std::size_t GetPendingEventCount() const = 0;                          // 16
  /// Drops the delivered events not yet taken. Threads: any.
  virtual void ClearEvents() = 0;                                                // 17
  /// Window size as last delivered. Threads: any.
  virtual void GetWindowSize(std::uint32_t& width, std::uint32_t& height) const = 0;  // 18
  /// Whether the window has focus, as last delivered. Threads: any.
  virtual bool HasFocus() const = 0;                                             // 19
  /// Calls `listener` with every delivered event, on the delivering thread,
  /// until the guard is reset. Threads: any.
  virtual ScopeGuard SubscribeEvents(std::move_only_function<void(const InputEvent&)> listener) = 0;  // 20
  /// Number of events delivered since start. Threads: any.
  virtual std::uint64_t GetDeliveredCount() const = 0;                           // 21
  /// Forgets all held keys and buttons. Threads: any.
  virtual void ResetState() = 0;                                                 // 22
  /// Delivers one event to the title; the event listeners run on the calling
  /// thread. Threads: any; the UI system calls it on the UI thread.
  virtual void DeliverInput(InputEvent& event) = 0;                              // 23
  /// Tells whether the title owns the pointer. Threads: any.
  virtual void SetPointerOwned(bool owned) = 0;                                  // 24
  /// The pointer mode the title wants (PointerMode). Threads: any.
  virtual std::uint8_t GetWantedPointerMode() const = 0;                         // 25
  /// Calls `listener` when the wanted mode changes, on the thread that changed
  /// it, until the guard is reset. Threads: any.
  virtual ScopeGuard SubscribePointerMode(std::move_only_function<void()> listener) = 0;  // 26
  /// The title's key bindings. Threads: any.
  virtual IInputBindings* GetBindings() = 0;                                     // 27
  /// The title asks for a pointer mode. Threads: any.
  virtual void SetWantedPointerMode(std::uint8_t mode) = 0;                      // 28
  /// Whether input events are delivered at all (false while suspended). Threads: any.
  virtual bool IsAcceptingInput() const = 0;                                     // 29
  /// Reads a chord text ("F3", "Ctrl+Shift+F5", "`", "Mouse4"). Threads: any.
  virtual Result<std::uint32_t> ParseChord(std::string_view text) const = 0;     // 30
  /// The text of a chord; ParseChord reads it back to the same chord. Threads: any.
  virtual std::string FormatChord(std::uint32_t chord) const = 0;                // 31
};

}  // namespace tov::hid
