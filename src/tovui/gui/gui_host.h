// GuiHost: the UI system's holder of one Dear ImGui context.
//
// It creates and destroys the context, loads the fonts, keeps the list of
// dialogs on screen, runs one GUI frame when the presenter asks for the
// overlay picture, and routes ImGui's clipboard and text-input requests to
// the UI driver through four callables. It also feeds the window's input to
// ImGui.
//
// Contexts. Every operation that touches ImGui makes the host's context
// current and restores the thread's previous one on every exit path, so
// the host can live beside other ImGui users on the same thread.
//
// Dialog lifetime. Entries refer either to dialogs the host owns (adopted
// ones, also listed in `owned`) or to dialogs owned elsewhere (overlays). A
// dialog removed while a frame runs, including the one being drawn, is only
// moved to `retired` and destroyed once every dialog of the frame has
// drawn, so a dialog may close itself or others from inside its Draw.
//
// Threads: the UI thread alone uses a host.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/font_lookup.h"
#include "gui/onscreen_keyboard.h"
#include "imgui.h"

struct ImGuiWindow;
#include "tov/base/error.h"
#include "tov/ui/dialog.h"
#include "tov/ui/text_input_area.h"
#include "tov/ui/window.h"

namespace tov::ui {

/// Makes an ImGui context current for a scope and restores the one that
/// was current before when the scope ends, on every exit path.
class ScopedGuiContext {
 public:
  /// Remembers the current context, then makes `context` current.
  explicit ScopedGuiContext(ImGuiContext* context) noexcept : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  /// Makes the remembered context current again.
  ~ScopedGuiContext() { ImGui::SetCurrentContext(previous_); }
  ScopedGuiContext(const ScopedGuiContext&) = delete;
  ScopedGuiContext& operator=(const ScopedGuiContext&) = delete;

 private:
  ImGuiContext* previous_;
};

/// The host of the module's ImGui context and of the dialogs on screen.
class GuiHost {
 public:
  /// The most of the system clipboard a paste takes, in bytes (16 MiB); the rest is cut
  /// off at a character's start.
  static constexpr std::size_t kMaxPasteBytes = std::size_t{16} << 20;
  /// Told when ImGui starts (true) or stops (false) wanting text input.
  using TextInputFn = std::move_only_function<void(bool)>;
  /// Told where the focused text field's caret line is (window pixels) and the caret's
  /// offset in it, while text input is on and whenever it moves.
  using TextAreaFn = std::move_only_function<void(const ui::TextInputRect& area, std::int32_t cursor)>;
  /// Told when the first GUI mouse button goes down (true) and the last goes up (false).
  using MouseCaptureFn = std::move_only_function<void(bool)>;
  /// Reads the system clipboard.
  using GetClipboardFn = std::move_only_function<std::string()>;
  /// Writes the system clipboard.
  using SetClipboardFn = std::move_only_function<void(std::string_view)>;
  /// Told after a dialog came on screen or left it.
  using DialogsChangedFn = std::move_only_function<void()>;
  /// Asked to close the dialog that has the focus on Escape; true when it closed it.
  using EscapeFn = std::move_only_function<bool(IDialog* focused)>;
  /// Answers whether a key binding has the chord.
  using ChordBoundFn = std::move_only_function<bool(std::uint32_t chord) const>;

  /// One open dialog: the dialog and the id it was shown under.
  struct Entry {
    IDialog* dialog = nullptr;  ///< the dialog, owned by the host or elsewhere
    std::uint64_t id = 0;       ///< unique per showing, from `next_id`
  };

  /// Pixel size the Japanese font is merged at (beside the 10-pixel base font).
  static constexpr float kJapaneseFontSize = 12.0f;
  /// Pixel size the fallback and script fonts are merged at when their letters cannot be
  /// measured; otherwise at the size that makes them as tall as the base font's.
  static constexpr float kFallbackFontSize = 10.0f;

  /// Makes a host: moves the callables in, creates the context with its
  /// platform callbacks and fonts, and restores the thread's current
  /// context. `find_fonts` names the fonts merged into the base font (the
  /// system's, through FindSystemFonts, when it is empty). Fails (and leaves
  /// nothing behind) when a font file cannot be checked for a reason other
  /// than its absence, or when the embedded base font does not load.
  static Result<std::unique_ptr<GuiHost>> Create(TextInputFn on_text_input, MouseCaptureFn on_mouse_capture,
                                                 GetClipboardFn get_clipboard, SetClipboardFn set_clipboard,
                                                 FontFinder find_fonts = {});

  /// The glyph ranges the Japanese font is merged with (a table that lives as long as the process).
  static const ImWchar* JapaneseGlyphRanges(ImFontAtlas& atlas);

  /// Writes 0 to the counter, closes every dialog, turns text input off and destroys the context.
  ~GuiHost();
  GuiHost(const GuiHost&) = delete;
  GuiHost& operator=(const GuiHost&) = delete;

  /// The context's style.
  ImGuiStyle& GetStyle();
  /// The context's IO.
  ImGuiIO& GetIO();
  /// The context's font atlas (the IO's Fonts).
  ImFontAtlas* GetFontAtlas();

  /// Stores the counter that receives the number of entries after every change, and fills it now.
  void SetCountOut(std::atomic<std::int32_t>* counter);
  /// Stores the window size in pixels and its content scale; a scale not above 0 counts as 1.0.
  void SetDisplay(std::uint32_t width, std::uint32_t height, float scale);
  /// Whether the dialog has an entry.
  bool Contains(const IDialog* dialog) const;
  /// Puts a dialog owned elsewhere on screen; returns its entry's id (the existing one if it is already open, 0 for null).
  std::uint64_t Show(IDialog* dialog);
  /// Takes ownership of a dialog and puts it on screen; returns its entry's id (0 for null).
  std::uint64_t Adopt(std::unique_ptr<IDialog> dialog);
  /// Closes a dialog; with a non-zero id only the entry of that showing.
  void Remove(IDialog* dialog, std::uint64_t id = 0);
  /// Closes every dialog the host owns; dialogs owned elsewhere stay open.
  void CloseOwned();
  /// Closes everything (teardown): entries emptied, owned dialogs destroyed.
  void Clear();
  /// Runs one GUI frame over the open dialogs; null when nothing is open or a frame already runs.
  ImDrawData* Frame();

  /// Feeds one input event to ImGui and marks it handled when the GUI consumed it; nothing while no dialog is open.
  /// Escape that no item keeps (`field_keyboard`, a key capture) first goes to `on_escape`;
  /// when that closes the dialog with the focus, ImGui never sees the key.
  void OnInput(InputEvent& event);
  /// Whether the GUI, as the last frame left it, keeps a key press away from the key
  /// bindings and the listeners: while it wants the keyboard, every key when a dialog
  /// claimed them all (a key capture), otherwise the keys a text field, a prompt or the
  /// focus moving through a window uses (GuiKeyboardKeepsChord). False for other events and while no dialog is open.
  bool KeepsKeyPress(const InputEvent& event) const noexcept;
  /// Feeds a touch window event (kind 10) to ImGui as the emulated left mouse button.
  void OnTouch(const WindowEvent& event);
  /// The on-screen keyboard, up while a text field takes text that the pad drives.
  const OnScreenKeyboard& Keyboard() const noexcept { return keyboard_; }
  /// Tells ImGui whether a game controller is connected: it navigates with one only then.
  void SetGamepadConnected(bool connected);
  /// Tells ImGui that the window gained or lost the keyboard focus; nothing while no dialog is open.
  void OnFocus(bool focused);
  /// Forgets all GUI input state: mouse off-screen, buttons and keys up, no touch followed, capture flags cleared.
  void ResetInput();

  // Fields. The UI thread reads the capture flags and the display figures directly.
  TextInputFn on_text_input;            ///< told when ImGui starts or stops wanting text input
  TextAreaFn on_text_area;              ///< told where the text is typed; may be empty
  MouseCaptureFn on_mouse_capture;      ///< told on first GUI button down / last up
  GetClipboardFn get_clipboard;         ///< reads the system clipboard
  SetClipboardFn set_clipboard;         ///< writes the system clipboard
  /// The clipboard text last handed to ImGui, which borrows it until it asks again.
  /// One per host, as ImGui keeps its clipboard per context.
  std::string clipboard_text;
  /// Told after every change of `entries`, however it came about (shown, adopted,
  /// removed, a dialog closing itself in a frame, CloseOwned, Clear). The UI system
  /// re-evaluates there whether the GUI holds the title's input; without it an
  /// overlay that closes itself would keep that input. Not told during destruction.
  DialogsChangedFn on_dialogs_changed;
  /// Asked when Escape reaches a GUI that does not keep it (the overlay registry closes
  /// its overlays that way). Not asked during destruction.
  EscapeFn on_escape;
  /// Asked whether a key binding has a chord the focus moves with: the binding keeps it.
  /// Not asked during destruction.
  ChordBoundFn chord_bound;
  ImGuiContext* context = nullptr;      ///< owned
  bool want_capture_mouse = false;      ///< ImGui's WantCaptureMouse after the last NewFrame
  /// ImGui's WantCaptureKeyboard after the last NewFrame: an item (a field being edited,
  /// a prompt) has the keyboard. Moving the focus is `keyboard_navigation`.
  bool want_capture_keyboard = false;
  /// An item had the keyboard after the last NewFrame (a field being edited, a prompt, an
  /// open list): Escape is then the item's, not a request to close the dialog.
  bool field_keyboard = false;
  /// After the last NewFrame the keys moved ImGui's focus through a focused window that
  /// has items to go to or a view to scroll.
  bool keyboard_navigation = false;
  /// A dialog asked ImGui for the keyboard outright in the frame before the last NewFrame
  /// (SetNextFrameWantCaptureKeyboard), as a key capture does: every key is the GUI's.
  bool keyboard_claimed = false;
  /// The dialog that drew the window with ImGui's keyboard focus in the last frame
  /// (a window of its own, a child or a popup of one), or null.
  IDialog* focused_dialog = nullptr;
  std::vector<Entry> entries;           ///< open dialogs, in drawing order (oldest first)
  std::uint64_t next_id = 1;            ///< id of the next entry
  std::atomic<std::int32_t>* count_out = nullptr;    ///< receives the number of entries; may be null
  std::vector<std::unique_ptr<IDialog>> owned;       ///< dialogs the host owns (adopted ones)
  std::vector<std::unique_ptr<IDialog>> retired;     ///< removed dialogs waiting to be destroyed
  std::int64_t draw_index = -1;         ///< next entry to draw while a frame runs; -1 otherwise
  std::int32_t touch_pointer = -1;      ///< touch pointer driving the emulated mouse; -1 for none
  /// Whether `touch_pointer` is being followed. Kept apart from the id because a
  /// driver may report a finger with id -1: once down, it is followed like any other.
  bool touch_followed = false;
  bool clear_mouse_pos = false;         ///< move the mouse off-screen after the next frame
  /// The ImGui mouse buttons the host has pressed (bit per button), as queued to
  /// ImGui: its IO fields only catch up at the next frame.
  std::uint8_t mouse_buttons_down = 0;
  bool text_input_active = false;       ///< last value told to on_text_input
  std::optional<ui::TextInputRect> text_area;  ///< last area told to on_text_area while text input is on
  std::uint32_t display_width = 0;      ///< window width in pixels
  std::uint32_t display_height = 0;     ///< window height in pixels
  float display_scale = 1.0f;           ///< content scale of the window
  double tick_frequency = 0.0;          ///< host clock ticks per second
  std::uint64_t last_tick = 0;          ///< host clock tick of the previous frame

 private:
  // The windows one dialog began in a frame: ImGui numbers windows in the order they
  // begin (BeginOrderWithinContext), from `first` up to before `end`.
  struct DrawnWindows {
    const IDialog* dialog;
    int first;
    int end;
  };

  GuiHost(TextInputFn text_input, MouseCaptureFn mouse_capture, GetClipboardFn get_text, SetClipboardFn set_text);

  // Context creation: callbacks, IO flags, fonts, clock.
  Result<void> CreateContext(FontFinder find_fonts);
  // The size a font is merged at: `pixels`, or, with a reference letter, the size at which
  // its letters are as tall as the base font's (see MatchingSize).
  struct FontSize {
    float pixels;
    char32_t reference = 0;
    char32_t base_reference = 0;
  };
  // Merges one system font into the base font; false when the file is missing or unreadable.
  // `exclude` names code points the font must leave to the fonts after it (or null).
  Result<bool> MergeFont(ImFontAtlas& atlas, const std::optional<FontFile>& file, FontSize size, const ImWchar* ranges,
                         const ImWchar* exclude, const char* what);
  // The mapping of a font file, made once per file and kept for the host's life.
  const MappedFont* MapFontFile(const std::string& path);
  // The entry of a dialog on screen, or null.
  const Entry* FindEntry(const IDialog* dialog) const;
  // Puts a dialog that is not on screen last in the drawing order; the new entry's id.
  std::uint64_t Append(IDialog* dialog);
  // Moves every owned dialog out of `owned`.
  std::vector<std::unique_ptr<IDialog>> TakeOwned() noexcept;
  // Dialogs that left the screen: destroyed now, or retired while a frame runs.
  void RetireOrDestroy(std::vector<std::unique_ptr<IDialog>> closing);
  // Destroys the retired dialogs in order (again, if destroying them retired more).
  void DestroyRetired();
  // Tells on_text_input(false) when text input was on.
  void SwitchTextInputOff();
  // Writes the number of entries to the counter.
  void UpdateCounter() noexcept;
  // After a change of `entries`: the counter, then on_dialogs_changed.
  void DialogsChanged();
  // Forgets the followed touch pointer.
  void StopFollowingTouch() noexcept;
  // Mouse movement as both plain moves and button events start it.
  void FollowMouse(ImGuiIO& io, const InputEvent& event);
  // Queues a press or release of an ImGui mouse button unless it is in that state already.
  void QueueMouseButton(ImGuiIO& io, int button, bool down);
  // Queues the release of every ImGui mouse button that is down.
  void ReleaseMouseButtons(ImGuiIO& io);
  // After a frame's Render: which dialog drew the focused window.
  void FindFocusedDialog();
  // Whether a focused window gives the navigation keys something to do (items, scrolling).
  static bool Navigable(const ImGuiWindow* window) noexcept;

  std::vector<DrawnWindows> drawn_windows_;  // this frame's, kept to reuse its storage
  // The mapped font files the atlas reads; declared before nothing that uses them, and
  // destroyed after the destructor has destroyed the context and with it the atlas.
  std::vector<std::unique_ptr<MappedFont>> font_files_;
  OnScreenKeyboard keyboard_;                // text with a pad
  bool input_from_pad_ = false;              // the last input the GUI was given came from a pad
};

}  // namespace tov::ui
