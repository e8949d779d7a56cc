// The SDL3 UI driver: entry, lifecycle and window operations.
//
// [SECTION] Video subsystem references
// [SECTION] Entry and lifecycle
// [SECTION] Window
// [SECTION] Pointer, cursor, text input, clipboard
#include "sdl3_driver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <SDL3/SDL_clipboard.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_stdinc.h>
#include <fmt/format.h>

#include "sdl3_driver_impl.h"
#include "sdl3_format.h"
#include "tov/hid/input.h"

namespace tov::drivers {
namespace sdl3 {
namespace {

//-----------------------------------------------------------------------------
// [SECTION] Video subsystem references
//-----------------------------------------------------------------------------

// SDL counts the users of each subsystem itself; this lock only keeps one
// driver's initialisation from racing another's shutdown.
std::mutex g_video_mutex;

// Whether a Wayland compositor could be reached at all. Outside a Wayland session SDL
// still tries its Wayland driver first when nothing says which session this is, and
// libwayland, with no runtime folder to find a socket in, prints an error of its own on
// stderr at every start of an X11 run (an X server started by hand, a remote session).
bool WaylandUnreachable() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0;
  };
  return !set("SDL_VIDEO_DRIVER") && !set("WAYLAND_DISPLAY") && !set("WAYLAND_SOCKET") && !set("XDG_RUNTIME_DIR");
}

Result<void> AcquireVideo() {
  std::lock_guard lock(g_video_mutex);
  // Then X11 is the one driver SDL would end up with anyway; asked for at the lowest
  // priority, so that any choice the user makes still wins.
  const bool x11_only = WaylandUnreachable() && SDL_GetHint(SDL_HINT_VIDEO_DRIVER) == nullptr;
  if (x11_only) SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_DEFAULT);
  const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  if (x11_only) SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  if (!started) return MakeError(ErrorCode::Unavailable, fmt::format("SDL video: {}", SDL_GetError()));
  return {};
}

void ReleaseVideo() {
  std::lock_guard lock(g_video_mutex);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// One user event type for the whole process: the wake-up event. Registered
// once, so creating many drivers never runs out of user event numbers.
std::uint32_t WakeEventType() {
  static const std::uint32_t type = SDL_RegisterEvents(1);
  return type;
}

Result<std::unique_ptr<IDriver>> CreateFromTable(IInterfaceFactory& /*factory*/, IDriverContext& /*context*/) {
  return Sdl3Driver::Create();
}

constexpr log::LogCategory kDriverCategory{"sdl3", "SDL3 UI driver: window, input and native dialogs", 0xFFFF};

// Once per process and never undone: the record is a constant of the driver
// and drivers come and go. AlreadyExists means another copy of the driver
// registered it first; writing under it works either way.
void RegisterDriverLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    const log::LogCategory* categories[] = {&kDriverCategory};
    (void)log::RegisterCategories(categories);
  });
}

}  // namespace

const log::LogCategory& DriverLog() noexcept { return kDriverCategory; }

//-----------------------------------------------------------------------------
// [SECTION] Entry and lifecycle
//-----------------------------------------------------------------------------

Result<std::unique_ptr<IDriver>> Sdl3Driver::Create() {
  RegisterDriverLog();
  if (auto video = AcquireVideo(); !video) return ForwardError(video);
  const std::uint32_t wake_type = WakeEventType();
  if (wake_type == 0) {
    ReleaseVideo();
    return MakeError(ErrorCode::Unavailable, "SDL video: no user event is left for waking the event loop");
  }
  std::unique_ptr<Sdl3Driver> driver(new Sdl3Driver(wake_type));
  const char* video = SDL_GetCurrentVideoDriver();
  // Before the first window: the X server may go away at any time.
  if (video != nullptr && std::string_view(video) == "x11") InstallX11Handlers();
  if (video != nullptr && EventWait::Suits(video) && driver->own_wait_.Open()) {
    driver->waits_itself_ = SDL_AddEventWatch(&Sdl3Driver::OnSdlEventQueued, driver.get());
  }
  driver->RefreshDisplays();
  // Without gamepad support the window and the keyboard still work.
  driver->pads_.Open(driver->pending_);
  return std::unique_ptr<IDriver>(std::move(driver));
}

Sdl3Driver::Sdl3Driver(std::uint32_t wake_type)
    : video_held_(true), ui_thread_(std::this_thread::get_id()), wake_type_(wake_type), wake_ready_(true) {}

Sdl3Driver::~Sdl3Driver() { Shutdown(); }

std::string_view Sdl3Driver::GetName() const { return "sdl3"; }

DriverType Sdl3Driver::GetType() const { return DriverType::UI; }

void Sdl3Driver::Shutdown() {
  if (!video_held_) return;
  CloseWindow();
  {
    std::lock_guard lock(wake_mutex_);
    wake_ready_ = false;
  }
  if (waits_itself_) SDL_RemoveEventWatch(&Sdl3Driver::OnSdlEventQueued, this);
  CancelUiTasks();
  pads_.Close();
  pending_.clear();
  video_held_ = false;
  ReleaseVideo();
}

void Sdl3Driver::DropWindowRecords() {
  // What an earlier window reported goes with it; the pads outlive windows, and what
  // they reported (connected at start, before any window) still has to be told.
  std::erase_if(pending_, [](const DriverEvent& event) {
    return event.kind != DriverEvent::Kind::Input || event.input.type < hid::InputEventType::PadButtonDown;
  });
}

bool Sdl3Driver::OnUiThread() const { return std::this_thread::get_id() == ui_thread_.load(); }

bool Sdl3Driver::WindowUsable() const { return window_ != nullptr && !window_lost_; }

//-----------------------------------------------------------------------------
// [SECTION] Window
//-----------------------------------------------------------------------------

float Sdl3Driver::PixelDensity() const {
  const float density = window_ != nullptr ? SDL_GetWindowPixelDensity(window_) : 1.0f;
  return density > 0.0f ? density : 1.0f;
}

int Sdl3Driver::ToPoints(std::int32_t pixels) const {
  if (pixels <= 0) return 0;
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(pixels) / PixelDensity())));
}

bool Sdl3Driver::FitToDisplay(SDL_DisplayID display, std::int32_t& width, std::int32_t& height) const {
  std::int32_t max_width = kMaxWindowSide;
  std::int32_t max_height = kMaxWindowSide;
  if (const SDL_DisplayMode* mode = display != 0 ? SDL_GetDesktopDisplayMode(display) : nullptr) {
    const double density = mode->pixel_density > 0.0f ? mode->pixel_density : 1.0;
    const auto pixels = [density](int size) { return static_cast<std::int32_t>(std::lround(size * density)); };
    if (mode->w > 0) max_width = std::min(max_width, pixels(mode->w));
    if (mode->h > 0) max_height = std::min(max_height, pixels(mode->h));
  }
  const std::int32_t fitted_width = std::min(width, max_width);
  const std::int32_t fitted_height = std::min(height, max_height);
  const bool changed = fitted_width != width || fitted_height != height;
  width = fitted_width;
  height = fitted_height;
  return changed;
}

Result<void> Sdl3Driver::OpenWindow(const ui::WindowDesc& desc) {
  if (!video_held_) return MakeError(ErrorCode::InvalidState, "the SDL3 driver is shut down");
  if (window_ != nullptr) return MakeError(ErrorCode::InvalidState, "the window is already open");
  const SDL_DisplayID display = DisplayAt(desc.monitor);
  if (display == 0) return MakeError(ErrorCode::Unavailable, "there is no display to open the window on");

  // A size the display cannot show would reach the window system as it is:
  // X11 cuts sizes to 16 bits (100000 becomes 34464, 65536 becomes 0), and a
  // window of that size may not even be allocated.
  std::int32_t width = std::max(1, desc.width);
  std::int32_t height = std::max(1, desc.height);
  if (const std::int32_t asked_width = width, asked_height = height; FitToDisplay(display, width, height)) {
    log::Write(DriverLog(), log::Level::Warn, "the window size {}x{} is more than the display shows, using {}x{}",
               asked_width, asked_height, width, height);
  }

  // Created hidden and shown once configured, so the window never appears
  // at a wrong size, shape or mode first.
  SDL_PropertiesID props = SDL_CreateProperties();
  if (props == 0) return MakeError(ErrorCode::Unavailable, fmt::format("SDL window: {}", SDL_GetError()));
  const std::string title = desc.title;
  SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title.c_str());
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, width);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, height);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_HIDDEN_BOOLEAN, true);
  SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN, true);
  SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN, true);
  // The presenter renders into this window; it needs the window made for
  // its API before the first frame.
  if (desc.vulkan) {
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_VULKAN_BOOLEAN, true);
  } else {
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_OPENGL_BOOLEAN, true);
  }
  SDL_Window* window = SDL_CreateWindowWithProperties(props);
  SDL_DestroyProperties(props);
  if (window == nullptr) return MakeError(ErrorCode::Unavailable, fmt::format("SDL window: {}", SDL_GetError()));

  window_ = window;
  window_id_ = SDL_GetWindowID(window);
  // One library serves X11 and Wayland, chosen by SDL at run time (SDL_VIDEO_DRIVER
  // overrides it): say which one it was, and the scale the GUI starts at.
  const char* video = SDL_GetCurrentVideoDriver();
  log::Write(DriverLog(), log::Level::Info, "window opened on the {} video driver, content scale {}",
             video != nullptr ? video : "unknown", GetContentScale());
  window_lost_ = false;
  pointer_mode_ = 0;
  DropWindowRecords();

  // Requests are in pixels; SDL sizes windows in window coordinates.
  if (PixelDensity() != 1.0f) SDL_SetWindowSize(window_, ToPoints(width), ToPoints(height));
  ApplySizeLimits(desc.min_width, desc.min_height, desc.aspect);
  if (desc.fullscreen) {
    ApplyFullscreen(true, desc.fullscreen_exclusive, desc.monitor, desc.mode_width, desc.mode_height);
  }
  SDL_ShowWindow(window_);
  SDL_StartTextInput(window_);

  focused_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  GetWindowSize(reported_width_, reported_height_);
  {
    std::lock_guard lock(shared_mutex_);
    view_.window_open = true;
    view_.handle = ui::WindowHandle{};
    view_.handle.native_window = window_;
    view_.handle.driver_name = "sdl3";
    // The X11 handles are fixed for the window's life; other video drivers
    // leave them empty.
    const SDL_PropertiesID window_props = SDL_GetWindowProperties(window_);
    view_.handle.native_display = SDL_GetPointerProperty(window_props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
    view_.handle.native_id =
        static_cast<std::uint64_t>(SDL_GetNumberProperty(window_props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    x11_watch_.Watch(view_.handle.native_id);
    if (waits_itself_) own_wait_.UseX11Display(view_.handle.native_display);
  }
  RefreshWindowView();
  RefreshDisplays();
  return {};
}

void Sdl3Driver::CloseWindow() {
  if (window_ == nullptr) return;
  {
    std::lock_guard lock(shared_mutex_);
    view_.window_open = false;
    view_.handle = ui::WindowHandle{};
  }
  // Work handed over for this window will not run any more.
  CancelUiTasks();
  SDL_StopTextInput(window_);
  SDL_SetWindowRelativeMouseMode(window_, false);
  SDL_SetWindowMouseGrab(window_, false);
  SDL_CaptureMouse(false);
  // Cursor visibility is global in SDL; it must not stay hidden after us.
  SDL_ShowCursor();
  // A window that vanished still has SDL's side to free. Destroying it causes
  // X errors, which the watch ignores, so the watch stops only afterwards.
  if (waits_itself_) own_wait_.UseX11Display(nullptr);
  SDL_DestroyWindow(window_);
  x11_watch_.Stop();
  LogIgnoredXErrors();
  window_ = nullptr;
  window_id_ = 0;
  window_lost_ = false;
  focused_ = false;
  pointer_mode_ = 0;
  reported_width_ = 0;
  reported_height_ = 0;
  DropWindowRecords();
  RefreshDisplays();
}

void Sdl3Driver::SetTitle(std::string_view title) {
  if (!WindowUsable()) return;
  SDL_SetWindowTitle(window_, std::string(title).c_str());
}

void Sdl3Driver::SetWindowSize(std::int32_t width, std::int32_t height, bool center) {
  if (!WindowUsable() || width < 1 || height < 1) return;
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window_);
  if (const std::int32_t asked_width = width, asked_height = height; FitToDisplay(display, width, height)) {
    log::Write(DriverLog(), log::Level::Warn, "the window size {}x{} is more than the display shows, using {}x{}",
               asked_width, asked_height, width, height);
  }
  SDL_SetWindowSize(window_, ToPoints(width), ToPoints(height));
  if (center) {
    if (display != 0) {
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
  }
  RefreshWindowView();
}

void Sdl3Driver::ApplySizeLimits(std::int32_t min_width, std::int32_t min_height, std::uint8_t aspect) {
  // SDL grows the window to its minimum size, so a minimum is fitted to the
  // display like a size.
  const std::int32_t asked_width = min_width;
  const std::int32_t asked_height = min_height;
  if (FitToDisplay(SDL_GetDisplayForWindow(window_), min_width, min_height)) {
    log::Write(DriverLog(), log::Level::Warn,
               "the smallest window size {}x{} is more than the display shows, using {}x{}", asked_width,
               asked_height, min_width, min_height);
  }
  SDL_SetWindowMinimumSize(window_, ToPoints(min_width), ToPoints(min_height));
  // The same ratio as lower and upper bound keeps the shape; 0, 0 frees it.
  const float ratio = AspectRatioOfCode(aspect);
  SDL_SetWindowAspectRatio(window_, ratio, ratio);
}

void Sdl3Driver::SetSizeLimits(std::int32_t min_width, std::int32_t min_height, std::uint8_t aspect) {
  if (!WindowUsable()) return;
  ApplySizeLimits(min_width, min_height, aspect);
  RefreshWindowView();
}

void Sdl3Driver::MoveToDisplay(SDL_DisplayID display) {
  if (display == 0 || SDL_GetDisplayForWindow(window_) == display) return;
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  // Going fullscreen next picks the display from the window's position, so
  // the move must have landed first.
  SDL_SyncWindow(window_);
}

void Sdl3Driver::ApplyFullscreen(bool fullscreen, bool exclusive, std::int32_t monitor, std::int32_t mode_width,
                                 std::int32_t mode_height) {
  const SDL_DisplayID display = DisplayAt(monitor);
  if (!fullscreen) {
    SDL_SetWindowFullscreen(window_, false);
    MoveToDisplay(display);
    return;
  }
  bool exclusive_set = false;
  if (exclusive && display != 0) {
    SDL_DisplayMode mode{};
    bool found = mode_width > 0 && mode_height > 0 &&
                 SDL_GetClosestFullscreenDisplayMode(display, mode_width, mode_height, 0.0f, true, &mode);
    if (!found) {
      // No size asked for, or every mode is smaller than asked: the desktop's.
      if (const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(display)) {
        mode = *desktop;
        found = true;
      }
    }
    // The mode names its display, so an exclusive window moves there itself.
    exclusive_set = found && SDL_SetWindowFullscreenMode(window_, &mode);
  }
  if (!exclusive_set) {
    SDL_SetWindowFullscreenMode(window_, nullptr);
    MoveToDisplay(display);
  }
  SDL_SetWindowFullscreen(window_, true);
}

void Sdl3Driver::SetFullscreen(bool fullscreen, bool exclusive, std::int32_t monitor, std::int32_t mode_width,
                               std::int32_t mode_height) {
  if (!WindowUsable()) return;
  ApplyFullscreen(fullscreen, exclusive, monitor, mode_width, mode_height);
  RefreshWindowView();
}

void Sdl3Driver::WindowCommand() {
  if (!WindowUsable()) return;
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window_);
  if ((flags & SDL_WINDOW_FULLSCREEN) != 0) return;
  if ((flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) != 0) {
    SDL_RestoreWindow(window_);
  } else {
    SDL_MaximizeWindow(window_);
  }
}

float Sdl3Driver::GetContentScale() const {
  float scale = 0.0f;
  if (window_ != nullptr) {
    scale = SDL_GetWindowDisplayScale(window_);
  } else if (const SDL_DisplayID primary = SDL_GetPrimaryDisplay(); primary != 0) {
    scale = SDL_GetDisplayContentScale(primary);
  }
  return scale > 0.0f ? scale : 1.0f;
}

void Sdl3Driver::GetWindowSize(std::int32_t& width, std::int32_t& height) const {
  int w = 0;
  int h = 0;
  if (window_ != nullptr) SDL_GetWindowSizeInPixels(window_, &w, &h);
  width = w;
  height = h;
}

bool Sdl3Driver::IsFocused() const { return window_ != nullptr && focused_; }

Result<ui::WindowHandle> Sdl3Driver::QueryWindow() const {
  std::lock_guard lock(shared_mutex_);
  if (!view_.window_open) return MakeError(ErrorCode::NotFound, "no window is open");
  return view_.handle;
}

void Sdl3Driver::RefreshWindowView() {
  if (window_ == nullptr) return;
  std::int32_t width = 0;
  std::int32_t height = 0;
  GetWindowSize(width, height);
  const float scale = GetContentScale();
  std::lock_guard lock(shared_mutex_);
  view_.handle.width = width;
  view_.handle.height = height;
  view_.handle.content_scale = scale;
}

//-----------------------------------------------------------------------------
// [SECTION] Pointer, cursor, text input, clipboard
//-----------------------------------------------------------------------------

void Sdl3Driver::SetCursorVisible(bool visible, std::int32_t /*reserved*/) {
  if (visible) {
    SDL_ShowCursor();
  } else {
    SDL_HideCursor();
  }
}

void Sdl3Driver::SetWindowPointerMode(std::uint8_t mode) {
  if (!WindowUsable()) return;
  if (mode > hid::kPointerRelative) mode = hid::kPointerNormal;
  SDL_SetWindowRelativeMouseMode(window_, mode == hid::kPointerRelative);
  SDL_SetWindowMouseGrab(window_, mode == hid::kPointerConfined);
  if (mode == hid::kPointerHidden || mode == hid::kPointerConfined) SDL_HideCursor();
  pointer_mode_ = mode;
}

void Sdl3Driver::SetMouseCapture(bool capture) {
  // SDL refuses while the window has no focus; then there is nothing to hold.
  SDL_CaptureMouse(capture);
}

void Sdl3Driver::SetTextInput(bool enabled) {
  if (!WindowUsable()) return;
  // The GUI asks for text input while one of its text fields is active and
  // says it is done when the last dialog closes. The title takes typed text
  // too, so SDL's text events stay on while the window is open; "off" only
  // ends an IME composition the GUI left behind.
  if (enabled) {
    SDL_StartTextInput(window_);
  } else {
    SDL_ClearComposition(window_);
  }
}

std::string Sdl3Driver::GetClipboardText() const {
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return {};
  std::string copy(text);
  SDL_free(text);
  return copy;
}

void Sdl3Driver::SetClipboardText(std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); }

}  // namespace sdl3

const DriverEntry& GetSdl3DriverEntry() {
  static const DriverEntry entry{DriverType::UI, "sdl3", "SDL3 window, input and native dialogs",
                                 &sdl3::CreateFromTable};
  return entry;
}

}  // namespace tov::drivers
