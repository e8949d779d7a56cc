// The real SDL3 driver on SDL's offscreen video driver: a window without an
// X server (rendering, when asked for, goes through EGL and Mesa's software
// rasteriser). Events are pushed into SDL's queue the way the window system
// would deliver them.
#include "sdl3_driver.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "error_matchers.h"
#include "log_capture.h"
#include "sdl3_test_host.h"
#include "tov/base/drivers.h"
#include "tov/base/log.h"
#include "tov/base/scope_guard.h"
#include "tov/host/services.h"
#include "tov/ui/driver.h"
#include "tov/ui/text_input_area.h"

namespace tov::drivers {
namespace {

using sdl3_test::NoInterfaces;
using sdl3_test::Sdl3Only;
using test::FailsWith;
using ::testing::StartsWith;
using ui::InputEventType;
using ui::WindowEventKind;

// Sets or unsets an environment variable for the process and for SDL, which
// keeps its own copy of the environment, and restores both afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    SDL_Environment* sdl = SDL_GetEnvironment();
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
      SDL_SetEnvironmentVariable(sdl, name_.c_str(), value->c_str(), true);
    } else {
      unsetenv(name_.c_str());
      SDL_UnsetEnvironmentVariable(sdl, name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Records what the driver delivers, in order.
class Recorder final : public ui::IUIEventListener {
 public:
  void OnWindowEvent(const ui::WindowEvent& event) override { windows.push_back(event); order.push_back('W'); }
  void OnInputEvent(ui::InputEvent& event) override { inputs.push_back(event); order.push_back('I'); }
  std::vector<ui::WindowEvent> windows;
  std::vector<ui::InputEvent> inputs;
  std::string order;
};

// Fails the test and ends a blocked pump when the pump has not come back in
// a generous time; a hang must fail, not stall the suite.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            fired_.store(true);
            ADD_FAILURE() << "the driver did not return within " << limit.count() << " s";
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
          }
        }) {}
  ~Watchdog() { Done(); }
  /// Whether the limit passed; loops that wait on the driver stop then.
  bool Fired() const { return fired_.load(); }
  void Done() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

class Sdl3DriverTest : public testing::Test {
 protected:
  void SetUp() override {
    auto created = GetSdl3DriverEntry().create(factory_, context_);
    ASSERT_THAT(created, test::Succeeds());
    owned_ = std::move(*created);
    driver_ = static_cast<ui::IUIDriver*>(owned_.get());
  }
  void TearDown() override {
    if (owned_) owned_->Shutdown();
    owned_.reset();
  }

  // Opens a windowed window of the size and returns its SDL window.
  SDL_Window* Open(std::int32_t width = 640, std::int32_t height = 480) {
    ui::WindowDesc desc;
    desc.title = "tovui driver test";
    desc.width = width;
    desc.height = height;
    desc.fullscreen = false;
    auto opened = driver_->OpenWindow(desc);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
    auto handle = driver_->QueryWindow();
    return handle ? static_cast<SDL_Window*>(handle->native_window) : nullptr;
  }

  SDL_WindowID WindowId() const {
    auto handle = driver_->QueryWindow();
    return handle ? SDL_GetWindowID(static_cast<SDL_Window*>(handle->native_window)) : 0;
  }

  void Push(SDL_Event event) { ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError(); }

  void PushKey(bool down, SDL_Scancode scancode, SDL_Keymod mod) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = WindowId();
    event.key.scancode = scancode;
    event.key.mod = mod;
    event.key.down = down;
    Push(event);
  }

  void PushWindowEvent(SDL_EventType type, std::int32_t data1 = 0, std::int32_t data2 = 0) {
    SDL_Event event{};
    event.type = type;
    event.window.windowID = WindowId();
    event.window.data1 = data1;
    event.window.data2 = data2;
    Push(event);
  }

  // Pumps without waiting until nothing more arrives, so what opening or
  // resizing the window reported is out of the way.
  void Settle() {
    Recorder ignored;
    for (int i = 0; i < 3; ++i) driver_->PumpEvents(ignored, 0);
  }

  // The environment every test here runs in: the offscreen video driver,
  // and no display server to fall back to or to show a dialog on.
  ScopedEnv video_{"SDL_VIDEO_DRIVER", "offscreen"};
  ScopedEnv display_{"DISPLAY", std::nullopt};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
  NoInterfaces factory_;
  Sdl3Only context_;
  std::unique_ptr<IDriver> owned_;
  ui::IUIDriver* driver_ = nullptr;
};

//-----------------------------------------------------------------------------
// Creation and selection
//-----------------------------------------------------------------------------

TEST_F(Sdl3DriverTest, IsAUiDriverWithADisplay) {
  EXPECT_EQ(owned_->GetName(), "sdl3");
  EXPECT_EQ(owned_->GetType(), DriverType::UI);
  EXPECT_EQ(std::string_view(GetSdl3DriverEntry().name), "sdl3");
  EXPECT_EQ(GetSdl3DriverEntry().type, DriverType::UI);
  EXPECT_TRUE(driver_->HasDisplay());

  const std::vector<std::string> displays = driver_->ListA();
  ASSERT_FALSE(displays.empty());
  EXPECT_EQ(displays[0].rfind("0: ", 0), 0u) << displays[0];
  EXPECT_NE(displays[0].find('x'), std::string::npos) << displays[0];
  // Without a window, the modes are the primary display's.
  for (const std::string& mode : driver_->ListB()) {
    EXPECT_NE(mode.find('x'), std::string::npos) << mode;
  }
  EXPECT_THAT(driver_->QueryWindow(), FailsWith(ErrorCode::NotFound));
}

TEST_F(Sdl3DriverTest, SelectedByNameFromAHostTable) {
  // A second driver next to the fixture's: each holds its own reference to
  // SDL video, so shutting one down leaves the other working.
  auto selected = SelectDrivers(factory_, DriverType::UI, "sdl3", context_);
  ASSERT_THAT(selected, test::Succeeds());
  ASSERT_EQ(selected->size(), 1u);
  EXPECT_EQ((*selected)[0]->GetName(), "sdl3");
  (*selected)[0]->Shutdown();
  selected->clear();

  EXPECT_TRUE(driver_->HasDisplay());
  ASSERT_NE(Open(), nullptr);
  std::int32_t width = 0;
  std::int32_t height = 0;
  driver_->GetWindowSize(width, height);
  EXPECT_EQ(width, 640);
}

TEST(Sdl3DriverCreation, FailsClearlyWithoutAUsableVideoDriver) {
  ScopedEnv video("SDL_VIDEO_DRIVER", "x11");
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  NoInterfaces factory;
  Sdl3Only context;
  auto created = GetSdl3DriverEntry().create(factory, context);
  ASSERT_THAT(created, FailsWith(ErrorCode::Unavailable));
  const std::string& message = created.error().message;
  EXPECT_EQ(message.rfind("SDL video: ", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("SDL video: ").size()) << message;
}

//-----------------------------------------------------------------------------
// The window
//-----------------------------------------------------------------------------

TEST_F(Sdl3DriverTest, OpensWindowedAtTheRequestedSize) {
  SDL_Window* window = Open(640, 480);
  ASSERT_NE(window, nullptr);
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_NE(flags & SDL_WINDOW_OPENGL, 0u);
  EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_EQ(flags & SDL_WINDOW_HIDDEN, 0u);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "tovui driver test");

  std::int32_t width = 0;
  std::int32_t height = 0;
  driver_->GetWindowSize(width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_GT(driver_->GetContentScale(), 0.0f);
  // Text input is on while the window is open.
  EXPECT_TRUE(SDL_TextInputActive(window));

  auto handle = driver_->QueryWindow();
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->width, 640);
  EXPECT_EQ(handle->height, 480);
  EXPECT_STREQ(handle->driver_name, "sdl3");
  EXPECT_GT(handle->content_scale, 0.0f);
  // No X11 here: no X11 handles.
  EXPECT_EQ(handle->native_display, nullptr);
  EXPECT_EQ(handle->native_id, 0u);

  // One window per driver.
  ui::WindowDesc again;
  again.fullscreen = false;
  auto second = driver_->OpenWindow(again);
  EXPECT_THAT(second, FailsWith(ErrorCode::InvalidState));

  driver_->CloseWindow();
  EXPECT_FALSE(driver_->QueryWindow().has_value());
  driver_->CloseWindow();  // a second close does nothing
  // The window can open again after it closed.
  EXPECT_NE(Open(320, 200), nullptr);
}

TEST_F(Sdl3DriverTest, OpensFullscreenWhenAsked) {
  ui::WindowDesc desc;
  desc.title = "fullscreen";
  desc.width = 640;
  desc.height = 480;
  desc.fullscreen = true;
  desc.monitor = 99;  // clamped to the last display
  ASSERT_TRUE(driver_->OpenWindow(desc).has_value());
  auto handle = driver_->QueryWindow();
  ASSERT_TRUE(handle.has_value());
  auto* window = static_cast<SDL_Window*>(handle->native_window);
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(SDL_GetWindowFullscreenMode(window), nullptr);  // desktop fullscreen
}

// A title that renders with Vulkan gets a Vulkan window, not a GL one, with SDL's
// Vulkan loader ready for the host's instance (sdl3_x11_test makes a surface: the
// software driver here has no headless surfaces).
TEST_F(Sdl3DriverTest, VulkanRequestGivesAVulkanWindow) {
  ui::WindowDesc desc;
  desc.title = "vulkan";
  desc.width = 320;
  desc.height = 240;
  desc.fullscreen = false;
  desc.vulkan = true;
  auto opened = driver_->OpenWindow(desc);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto handle = driver_->QueryWindow();
  ASSERT_TRUE(handle.has_value());
  auto* window = static_cast<SDL_Window*>(handle->native_window);
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  EXPECT_NE(flags & SDL_WINDOW_VULKAN, 0u);
  EXPECT_EQ(flags & SDL_WINDOW_OPENGL, 0u);
  Uint32 count = 0;
  EXPECT_NE(SDL_Vulkan_GetInstanceExtensions(&count), nullptr) << SDL_GetError();
  EXPECT_GT(count, 0u);

  // Closed and opened again without Vulkan, the window is a GL one once more.
  driver_->CloseWindow();
  SDL_Window* gl_window = Open(320, 240);
  ASSERT_NE(gl_window, nullptr);
  EXPECT_EQ(SDL_GetWindowFlags(gl_window) & SDL_WINDOW_VULKAN, 0u);
  EXPECT_NE(SDL_GetWindowFlags(gl_window) & SDL_WINDOW_OPENGL, 0u);
}

TEST_F(Sdl3DriverTest, ResizesRetitlesAndReportsTheResizeOnce) {
  SDL_Window* window = Open(640, 480);
  ASSERT_NE(window, nullptr);
  Settle();

  driver_->SetWindowSize(800, 600, true);
  std::int32_t width = 0;
  std::int32_t height = 0;
  driver_->GetWindowSize(width, height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  EXPECT_EQ(driver_->QueryWindow()->width, 800);

  Recorder recorder;
  driver_->PumpEvents(recorder, 0);
  std::vector<ui::WindowEvent> resized;
  for (const auto& event : recorder.windows) {
    if (event.kind == WindowEventKind::Resized) resized.push_back(event);
  }
  // SDL reports the resize in window coordinates and in pixels; the UI
  // system hears of it once.
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].data1, 800);
  EXPECT_EQ(resized[0].data2, 600);

  driver_->SetTitle("retitled \xE2\x9C\x93");
  EXPECT_STREQ(SDL_GetWindowTitle(window), "retitled \xE2\x9C\x93");

  // Sizes below one pixel are refused.
  driver_->SetWindowSize(0, 600, false);
  driver_->GetWindowSize(width, height);
  EXPECT_EQ(width, 800);
}

TEST_F(Sdl3DriverTest, KeepsMinimumSizeAndShape) {
  SDL_Window* window = Open(640, 480);
  ASSERT_NE(window, nullptr);
  driver_->SetSizeLimits(320, 240, 5);
  int min_w = 0;
  int min_h = 0;
  SDL_GetWindowMinimumSize(window, &min_w, &min_h);
  EXPECT_EQ(min_w, 320);
  EXPECT_EQ(min_h, 240);
  float low = 0.0f;
  float high = 0.0f;
  SDL_GetWindowAspectRatio(window, &low, &high);
  EXPECT_FLOAT_EQ(low, 16.0f / 9.0f);
  EXPECT_FLOAT_EQ(high, 16.0f / 9.0f);

  driver_->SetSizeLimits(0, 0, 0);
  SDL_GetWindowMinimumSize(window, &min_w, &min_h);
  SDL_GetWindowAspectRatio(window, &low, &high);
  EXPECT_EQ(min_w, 0);
  EXPECT_EQ(min_h, 0);
  EXPECT_FLOAT_EQ(low, 0.0f);
  EXPECT_FLOAT_EQ(high, 0.0f);
}

// The pixel size of the primary display's desktop mode: the largest window
// the driver lets a request make there.
void DisplaySize(std::int32_t& width, std::int32_t& height) {
  width = 0;
  height = 0;
  if (const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay())) {
    width = static_cast<std::int32_t>(std::lround(mode->w * static_cast<double>(mode->pixel_density)));
    height = static_cast<std::int32_t>(std::lround(mode->h * static_cast<double>(mode->pixel_density)));
  }
}

// Sizes the window system cannot take (X11 keeps 16 bits of them) or the
// display cannot show are fitted to the display, when the window opens and
// when it is resized, and the driver says so; sizes that fit are kept.
TEST_F(Sdl3DriverTest, FitsEveryRequestedSizeToTheDisplay) {
  std::int32_t display_width = 0;
  std::int32_t display_height = 0;
  DisplaySize(display_width, display_height);
  ASSERT_GT(display_width, 320);
  ASSERT_GT(display_height, 200);
  const struct {
    std::int32_t width, height;
  } cases[] = {
      {100000, 100000}, {65536, 65536}, {65537, 720}, {320, 100000}, {INT32_MAX, INT32_MAX}, {320, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "asked " << c.width << "x" << c.height);
    const std::int32_t want_width = std::min(c.width, display_width);
    const std::int32_t want_height = std::min(c.height, display_height);
    const bool fits = want_width == c.width && want_height == c.height;
    const std::string warning = fmt::format("the window size {}x{} is more than the display shows, using {}x{}",
                                            c.width, c.height, want_width, want_height);
    std::int32_t width = 0;
    std::int32_t height = 0;
    {
      test::LogCapture warnings;
      ASSERT_NE(Open(c.width, c.height), nullptr);
      driver_->GetWindowSize(width, height);
      EXPECT_EQ(width, want_width);
      EXPECT_EQ(height, want_height);
      EXPECT_EQ(warnings.Texts("sdl3", log::Level::Warn),
                fits ? std::vector<std::string>{} : std::vector<std::string>{warning});
    }
    {
      // A live resize from a size that fits.
      driver_->SetWindowSize(320, 200, false);
      test::LogCapture warnings;
      driver_->SetWindowSize(c.width, c.height, true);
      driver_->GetWindowSize(width, height);
      EXPECT_EQ(width, want_width);
      EXPECT_EQ(height, want_height);
      EXPECT_EQ(driver_->QueryWindow()->width, want_width);
      EXPECT_EQ(warnings.Texts("sdl3", log::Level::Warn),
                fits ? std::vector<std::string>{} : std::vector<std::string>{warning});
    }
    {
      // SDL grows a window to its minimum size, so minimums are fitted too.
      driver_->SetWindowSize(320, 200, false);
      test::LogCapture warnings;
      driver_->SetSizeLimits(c.width, c.height, 0);
      SDL_Window* window = static_cast<SDL_Window*>(driver_->QueryWindow()->native_window);
      int min_width = 0;
      int min_height = 0;
      SDL_GetWindowMinimumSize(window, &min_width, &min_height);
      EXPECT_EQ(min_width, want_width);
      EXPECT_EQ(min_height, want_height);
      driver_->GetWindowSize(width, height);
      EXPECT_LE(width, display_width);
      EXPECT_LE(height, display_height);
      ASSERT_EQ(warnings.Texts("sdl3", log::Level::Warn).size(), fits ? 0u : 1u);
      if (!fits) {
        EXPECT_EQ(warnings.Texts("sdl3", log::Level::Warn)[0],
                  fmt::format("the smallest window size {}x{} is more than the display shows, using {}x{}", c.width,
                              c.height, want_width, want_height));
      }
    }
    driver_->CloseWindow();
  }
}

TEST_F(Sdl3DriverTest, FullscreenTogglesBackAndForth) {
  SDL_Window* window = Open(640, 480);
  ASSERT_NE(window, nullptr);
  Recorder recorder;
  const struct {
    bool fullscreen;
    bool exclusive;
    std::int32_t mode_width, mode_height;
  } steps[] = {
      {true, false, 0, 0}, {false, false, 0, 0}, {true, true, 0, 0},
      {true, true, 640, 480}, {true, true, 100000, 100000}, {false, true, 0, 0},
  };
  for (const auto& step : steps) {
    driver_->SetFullscreen(step.fullscreen, step.exclusive, 0, step.mode_width, step.mode_height);
    driver_->PumpEvents(recorder, 0);
    const bool now_fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    EXPECT_EQ(now_fullscreen, step.fullscreen) << step.fullscreen << step.exclusive << step.mode_width;
  }
  std::int32_t width = 0;
  std::int32_t height = 0;
  driver_->GetWindowSize(width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);

  // The window command never breaks a window either.
  driver_->WindowCommand();
  driver_->PumpEvents(recorder, 0);
  driver_->WindowCommand();
  driver_->PumpEvents(recorder, 0);
}

TEST_F(Sdl3DriverTest, PointerModesAndTextInput) {
  SDL_Window* window = Open();
  ASSERT_NE(window, nullptr);
  driver_->SetWindowPointerMode(2);
  EXPECT_TRUE(SDL_GetWindowMouseGrab(window));
  EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(window));
  EXPECT_FALSE(SDL_CursorVisible());
  driver_->SetWindowPointerMode(3);
  EXPECT_FALSE(SDL_GetWindowMouseGrab(window));
  EXPECT_TRUE(SDL_GetWindowRelativeMouseMode(window));
  driver_->SetWindowPointerMode(0);
  EXPECT_FALSE(SDL_GetWindowMouseGrab(window));
  EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(window));
  driver_->SetCursorVisible(true, 0);
  EXPECT_TRUE(SDL_CursorVisible());
  driver_->SetWindowPointerMode(1);
  EXPECT_FALSE(SDL_CursorVisible());
  // Closing gives the cursor back.
  driver_->CloseWindow();
  EXPECT_TRUE(SDL_CursorVisible());

  window = Open();
  ASSERT_NE(window, nullptr);
  // The title keeps receiving typed text after the GUI is done with it.
  EXPECT_TRUE(SDL_TextInputActive(window));
  driver_->SetTextInput(false);
  EXPECT_TRUE(SDL_TextInputActive(window));
  SDL_StopTextInput(window);
  driver_->SetTextInput(true);
  EXPECT_TRUE(SDL_TextInputActive(window));
}

// The driver offers the text-input area beside its driver interface, and what the
// module tells it is where SDL places the input method's candidate window.
TEST_F(Sdl3DriverTest, TheTextInputAreaReachesTheWindow) {
  auto* area = dynamic_cast<ui::ITextInputArea*>(driver_);
  ASSERT_NE(area, nullptr) << "the module finds the area on the driver it holds";
  area->SetTextInputArea({10, 20, 1, 13}, 0);  // no window yet: nothing to place, no crash

  SDL_Window* window = Open();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(SDL_GetWindowPixelDensity(window), 1.0f) << "the cases below are in pixels = points";
  struct Case {
    ui::TextInputRect rect;
    std::int32_t cursor;
  };
  for (const Case& c : {Case{{12, 34, 1, 13}, 0}, Case{{200, 150, 2, 26}, 3}, Case{{0, 0, 1, 1}, 0}}) {
    SCOPED_TRACE(fmt::format("{},{} {}x{} cursor {}", c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.cursor));
    area->SetTextInputArea(c.rect, c.cursor);
    SDL_Rect got{-1, -1, -1, -1};
    int cursor = -1;
    ASSERT_TRUE(SDL_GetTextInputArea(window, &got, &cursor)) << SDL_GetError();
    EXPECT_EQ(got.x, c.rect.x);
    EXPECT_EQ(got.y, c.rect.y);
    EXPECT_EQ(got.w, c.rect.width);
    EXPECT_EQ(got.h, c.rect.height);
    EXPECT_EQ(cursor, c.cursor);
  }
  driver_->CloseWindow();
  area->SetTextInputArea({1, 2, 3, 4}, 0);  // closed: ignored
}

TEST_F(Sdl3DriverTest, ClipboardBothWays) {
  ASSERT_NE(Open(), nullptr);
  driver_->SetClipboardText("tovui \xE2\x9C\x93 clip");
  EXPECT_EQ(driver_->GetClipboardText(), "tovui \xE2\x9C\x93 clip");
  driver_->SetClipboardText("");
  EXPECT_EQ(driver_->GetClipboardText(), "");
}

//-----------------------------------------------------------------------------
// Events
//-----------------------------------------------------------------------------

TEST_F(Sdl3DriverTest, DeliversPushedEventsInOrder) {
  SDL_Window* window = Open();
  ASSERT_NE(window, nullptr);
  Settle();

  PushKey(true, SDL_SCANCODE_GRAVE, static_cast<SDL_Keymod>(SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT));
  SDL_Event text{};
  text.type = SDL_EVENT_TEXT_INPUT;
  text.text.windowID = WindowId();
  text.text.text = "h\xC3\xA9";
  Push(text);
  SDL_Event button{};
  button.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  button.button.windowID = WindowId();
  button.button.which = 1;
  button.button.button = SDL_BUTTON_RIGHT;
  button.button.down = true;
  button.button.x = 12.0f;
  button.button.y = 34.0f;
  Push(button);
  // A change of focus, whichever focus the window opened with.
  const bool opened_focused = driver_->IsFocused();
  PushWindowEvent(opened_focused ? SDL_EVENT_WINDOW_FOCUS_LOST : SDL_EVENT_WINDOW_FOCUS_GAINED);
  PushKey(false, SDL_SCANCODE_GRAVE, SDL_KMOD_NONE);

  Recorder recorder;
  EXPECT_TRUE(driver_->PumpEvents(recorder, 0));
  EXPECT_EQ(recorder.order, "IIIIWI");
  ASSERT_EQ(recorder.inputs.size(), 5u);
  EXPECT_EQ(recorder.inputs[0].type, InputEventType::KeyDown);
  EXPECT_EQ(recorder.inputs[0].key, 0xC0);
  EXPECT_EQ(recorder.inputs[0].modifiers, 3);
  EXPECT_EQ(recorder.inputs[1].type, InputEventType::Char);
  EXPECT_EQ(recorder.inputs[1].character, static_cast<std::uint32_t>('h'));
  EXPECT_EQ(recorder.inputs[2].character, 0xE9u);
  EXPECT_EQ(recorder.inputs[3].type, InputEventType::MouseDown);
  EXPECT_EQ(recorder.inputs[3].button, 1);
  EXPECT_FLOAT_EQ(recorder.inputs[3].x, 12.0f);
  EXPECT_FLOAT_EQ(recorder.inputs[3].y, 34.0f);
  EXPECT_EQ(recorder.inputs[4].type, InputEventType::KeyUp);
  EXPECT_EQ(recorder.inputs[4].modifiers, 0);
  ASSERT_EQ(recorder.windows.size(), 1u);
  EXPECT_EQ(recorder.windows[0].kind, WindowEventKind::FocusChanged);
  EXPECT_EQ(driver_->IsFocused(), !opened_focused);

  PushWindowEvent(opened_focused ? SDL_EVENT_WINDOW_FOCUS_GAINED : SDL_EVENT_WINDOW_FOCUS_LOST);
  Recorder later;
  driver_->PumpEvents(later, 0);
  ASSERT_EQ(later.windows.size(), 1u);
  EXPECT_EQ(later.windows[0].kind, WindowEventKind::FocusChanged);
  EXPECT_EQ(driver_->IsFocused(), opened_focused);
}

// SDL may report a focus the window already has: X11 focuses a window when it is
// first mapped, which OpenWindow read already, and SDL's event for it comes later.
// The UI system would tell the title twice; only changes are reported.
TEST_F(Sdl3DriverTest, ReportsFocusOnlyWhenItChanges) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  const bool start = driver_->IsFocused();
  const SDL_EventType same = start ? SDL_EVENT_WINDOW_FOCUS_GAINED : SDL_EVENT_WINDOW_FOCUS_LOST;
  const SDL_EventType other = start ? SDL_EVENT_WINDOW_FOCUS_LOST : SDL_EVENT_WINDOW_FOCUS_GAINED;
  for (SDL_EventType type : {same, other, other, same, same}) PushWindowEvent(type);
  Recorder recorder;
  driver_->PumpEvents(recorder, 0);
  ASSERT_EQ(recorder.windows.size(), 2u) << "the two changes, nothing else";
  for (const ui::WindowEvent& event : recorder.windows) EXPECT_EQ(event.kind, WindowEventKind::FocusChanged);
  EXPECT_EQ(recorder.windows[0].data1 != 0, !start);
  EXPECT_EQ(recorder.windows[1].data1 != 0, start);
  EXPECT_EQ(driver_->IsFocused(), start);
}

TEST_F(Sdl3DriverTest, CloseRequestEndsThePumpOnce) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  PushWindowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED);
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  Push(quit);
  PushKey(true, SDL_SCANCODE_A, SDL_KMOD_NONE);

  Recorder recorder;
  EXPECT_FALSE(driver_->PumpEvents(recorder, 0));
  ASSERT_EQ(recorder.windows.size(), 1u);
  EXPECT_EQ(recorder.windows[0].kind, WindowEventKind::CloseRequested);
  // What came after the request is delivered too.
  ASSERT_EQ(recorder.inputs.size(), 1u);
  EXPECT_EQ(recorder.inputs[0].key, 'A');

  // The UI system may keep the window; the next pump goes on normally.
  Recorder next;
  EXPECT_TRUE(driver_->PumpEvents(next, 0));
  EXPECT_TRUE(next.windows.empty());
}

TEST_F(Sdl3DriverTest, DropsEventsOfOtherWindows) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  SDL_Event key{};
  key.type = SDL_EVENT_KEY_DOWN;
  key.key.windowID = WindowId() + 100;
  key.key.scancode = SDL_SCANCODE_B;
  key.key.down = true;
  Push(key);
  SDL_Event close{};
  close.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
  close.window.windowID = WindowId() + 100;
  Push(close);
  Recorder recorder;
  EXPECT_TRUE(driver_->PumpEvents(recorder, 0));
  EXPECT_TRUE(recorder.order.empty()) << recorder.order;
}

TEST_F(Sdl3DriverTest, WakeFromAnotherThreadEndsAWaitingPump) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  Watchdog watchdog(std::chrono::seconds(20));
  std::thread waker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    driver_->Wake();
  });
  Recorder recorder;
  // Far longer than the watchdog: only the wake (or the watchdog) ends it.
  driver_->PumpEvents(recorder, 600000);
  watchdog.Done();
  waker.join();
  EXPECT_TRUE(recorder.order.empty()) << recorder.order;
}

TEST_F(Sdl3DriverTest, WakesFoldIntoOneAndAWakeBeforeThePumpIsKept) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  std::vector<std::thread> wakers;
  for (int t = 0; t < 4; ++t) {
    wakers.emplace_back([this] {
      for (int i = 0; i < 2000; ++i) driver_->Wake();
    });
  }
  for (std::thread& waker : wakers) waker.join();
  EXPECT_TRUE(drivers::Sdl3WakePending(*owned_));

  // The wake is already raised, so a long wait returns at once.
  Watchdog watchdog(std::chrono::seconds(20));
  Recorder recorder;
  driver_->PumpEvents(recorder, 600000);
  watchdog.Done();
  EXPECT_FALSE(drivers::Sdl3WakePending(*owned_));
  // All of them folded into that one: the next pump waits its time out.
  const auto start = std::chrono::steady_clock::now();
  driver_->PumpEvents(recorder, 100);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

// A pump waiting for a long time returns when another thread wakes it, and when
// another thread queues an event in SDL: both reach a waiting pump under every
// video driver (offscreen here, whose own wait SDL does not offer).
TEST_F(Sdl3DriverTest, WaitingPumpReturnsForAWakeAndForAnEventFromAnotherThread) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  Recorder recorder;
  for (const bool push_event : {false, true}) {
    SCOPED_TRACE(push_event ? "an SDL event pushed" : "Wake");
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (push_event) {
        SDL_Event event{};
        event.type = SDL_EVENT_WINDOW_EXPOSED;
        event.window.windowID = 0;
        SDL_PushEvent(&event);
      } else {
        driver_->Wake();
      }
    });
    Watchdog watchdog(std::chrono::seconds(20));
    driver_->PumpEvents(recorder, 600000);
    watchdog.Done();
    other.join();
  }
}

TEST_F(Sdl3DriverTest, QueryWindowFromAnotherThread) {
  ASSERT_NE(Open(800, 450), nullptr);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      auto handle = driver_->QueryWindow();
      if (handle) {
        EXPECT_GE(handle->width, 800);
      }
      (void)driver_->ListA();
      (void)driver_->HasDisplay();
    }
  });
  Recorder recorder;
  for (int i = 0; i < 20; ++i) {
    driver_->SetWindowSize(800 + i, 450, false);
    driver_->PumpEvents(recorder, 0);
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(driver_->QueryWindow()->width, 819);
}

//-----------------------------------------------------------------------------
// Signals during a wait
//-----------------------------------------------------------------------------

// Sends `signal_number` to the thread that made it, every `period`, until it
// is destroyed (or for 5 s at most), as a host's interval timer or a sampling
// profiler does.
class SignalStream {
 public:
  SignalStream(int signal_number, std::chrono::milliseconds period)
      : target_(pthread_self()), thread_([this, signal_number, period] {
          const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (!stop_.load() && std::chrono::steady_clock::now() < limit) {
            pthread_kill(target_, signal_number);
            std::this_thread::sleep_for(period);
          }
        }) {}
  ~SignalStream() {
    stop_.store(true);
    thread_.join();
  }
  SignalStream(const SignalStream&) = delete;
  SignalStream& operator=(const SignalStream&) = delete;

 private:
  const pthread_t target_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::atomic<int> g_signals_taken{0};
void CountSignal(int) { g_signals_taken.fetch_add(1); }

// A handler for a signal the test sends, restored afterwards. No SA_RESTART:
// poll is never restarted anyway, and the wait must cope with that.
class ScopedSignalHandler {
 public:
  ScopedSignalHandler(int signal_number, void (*handler)(int)) : signal_number_(signal_number) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number_, &action, &old_);
  }
  ~ScopedSignalHandler() { sigaction(signal_number_, &old_, nullptr); }
  ScopedSignalHandler(const ScopedSignalHandler&) = delete;
  ScopedSignalHandler& operator=(const ScopedSignalHandler&) = delete;

 private:
  int signal_number_;
  struct sigaction old_ {};
};

// A signal every 5 ms interrupts the wait again and again; the wait keeps the
// deadline it started with: it neither begins its whole time anew at every
// signal (200 ms took seconds) nor ends at the first signal that is no quit.
TEST_F(Sdl3DriverTest, SignalsNeitherStretchNorCutAWait) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  ScopedSignalHandler handler(SIGUSR1, &CountSignal);
  g_signals_taken.store(0);
  Recorder recorder;
  Watchdog watchdog(std::chrono::seconds(20));
  std::chrono::steady_clock::duration waited{};
  {
    SignalStream signals(SIGUSR1, std::chrono::milliseconds(5));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(driver_->PumpEvents(recorder, 200));
    waited = std::chrono::steady_clock::now() - start;
  }
  watchdog.Done();
  EXPECT_GT(g_signals_taken.load(), 1) << "the signals did not reach the waiting thread";
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(2)) << "the wait started over at every signal";
  EXPECT_TRUE(recorder.order.empty()) << recorder.order;
}

// SIGINT and SIGTERM, caught by SDL's own handlers (the host did not take
// them), become SDL's quit event. It must reach the host at once, not when
// the wait's time runs out: the pump returns false with one close request.
class Sdl3DriverQuitSignalTest : public Sdl3DriverTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // SDL installs its handlers only over the default action; a shell may
    // have started the tests with SIGINT ignored.
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(GetParam(), &by_default, &old_);
    Sdl3DriverTest::SetUp();
    struct sigaction now {};
    sigaction(GetParam(), nullptr, &now);
    if (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) GTEST_SKIP() << "SDL's signal handlers are off";
  }
  void TearDown() override {
    Sdl3DriverTest::TearDown();
    sigaction(GetParam(), &old_, nullptr);
  }
  struct sigaction old_ {};
};

TEST_P(Sdl3DriverQuitSignalTest, EndsALongWaitAtOnce) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  const pthread_t target = pthread_self();
  const int signal_number = GetParam();
  std::thread sender([target, signal_number] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(target, signal_number);
  });
  Recorder recorder;
  Watchdog watchdog(std::chrono::seconds(20));
  const auto start = std::chrono::steady_clock::now();
  const bool open = driver_->PumpEvents(recorder, 3000);
  const auto waited = std::chrono::steady_clock::now() - start;
  watchdog.Done();
  sender.join();
  EXPECT_FALSE(open);
  ASSERT_EQ(recorder.windows.size(), 1u);
  EXPECT_EQ(recorder.windows[0].kind, WindowEventKind::CloseRequested);
  EXPECT_LT(waited, std::chrono::milliseconds(2000)) << "the quit waited for the wait's time to run out";
}

INSTANTIATE_TEST_SUITE_P(SigintAndSigterm, Sdl3DriverQuitSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

//-----------------------------------------------------------------------------
// Native dialogs
//-----------------------------------------------------------------------------

// With no display server there is nothing to show a message box on: the
// failure comes back as an error, on the UI thread and from another one.
TEST_F(Sdl3DriverTest, MessageBoxWithoutAWindowSystemIsAnError) {
  const std::vector<std::string> buttons{"Yes", "No"};
  auto shown = driver_->ShowMessageBox(1, "title", "message", buttons);
  EXPECT_THAT(shown, FailsWith(ErrorCode::Unavailable, StartsWith("SDL message box: ")));

  // From another thread while the window is open, the UI thread shows it.
  ASSERT_NE(Open(), nullptr);
  std::optional<Result<std::int32_t>> answer;
  std::atomic<bool> answered{false};
  std::thread asker([&] {
    answer = driver_->ShowMessageBox(0, "title", "message", {});
    answered.store(true);
  });
  Watchdog watchdog(std::chrono::seconds(20));
  Recorder recorder;
  while (!answered.load() && !watchdog.Fired()) driver_->PumpEvents(recorder, 100);
  watchdog.Done();
  driver_->CloseWindow();  // releases the asker if the UI thread never answered
  asker.join();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().message.rfind("SDL message box: ", 0), 0u) << answer->error().message;
}

TEST_F(Sdl3DriverTest, HandedOverDialogFailsWhenTheWindowCloses) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  std::optional<Result<std::int32_t>> answer;
  std::thread asker([&] { answer = driver_->ShowMessageBox(2, "title", "message", {}); });
  // Handing over wakes the UI thread: the wake shows the request is in.
  Watchdog watchdog(std::chrono::seconds(20));
  while (!drivers::Sdl3WakePending(*owned_) && !watchdog.Fired()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  driver_->CloseWindow();
  asker.join();
  watchdog.Done();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().code, ErrorCode::Unavailable);
  EXPECT_EQ(answer->error().message, "the window closed before the message box was shown");
}

// A stand-in for the file chooser that SDL runs on Linux: it records its
// arguments, waits a little (so the driver has to keep pumping), then prints
// a chosen path, or exits 1 with nothing for a cancelled dialog.
class FakeChooser {
 public:
  explicit FakeChooser(bool cancel) {
    dir_ = std::filesystem::temp_directory_path() / ("tovui-chooser-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    args_ = dir_ / "args.txt";
    const std::filesystem::path script = dir_ / "zenity";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "if [ \"$1\" = \"--version\" ]; then echo 4.0; exit 0; fi\n"
        << "printf '%s\\n' \"$@\" > '" << args_.string() << "'\n"
        << "sleep 0.3\n"
        << (cancel ? "exit 1\n" : "echo /tmp/tovui/picked.png\nexit 0\n");
    out.close();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    path_.emplace("PATH", dir_.string() + ":" + (old_path != nullptr ? old_path : "/usr/bin:/bin"));
  }
  ~FakeChooser() {
    path_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Args() const {
    std::ifstream in(args_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path args_;
  std::optional<ScopedEnv> path_;
};

ui::FileDialogRequest PictureRequest() {
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::OpenFile;
  request.title = "Pick a picture";
  request.filters = {{"Images", "png;jpg"}};
  return request;
}

TEST_F(Sdl3DriverTest, FileDialogOnTheUiThreadKeepsEvents) {
  ASSERT_NE(Open(), nullptr);
  Settle();
  FakeChooser chooser(false);
  // Input that arrives while the dialog is open must not be lost.
  const SDL_WindowID window = WindowId();
  std::thread typist([window] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SDL_Event key{};
    key.type = SDL_EVENT_KEY_DOWN;
    key.key.windowID = window;
    key.key.scancode = SDL_SCANCODE_Q;
    key.key.down = true;
    SDL_PushEvent(&key);
  });
  Watchdog watchdog(std::chrono::seconds(20));
  auto chosen = driver_->ShowFileDialog(PictureRequest());
  watchdog.Done();
  typist.join();
  ASSERT_THAT(chosen, test::Succeeds());
  ASSERT_EQ(chosen->paths.size(), 1u);
  EXPECT_EQ(chosen->paths[0], "/tmp/tovui/picked.png");
  EXPECT_EQ(chosen->filter, -1);
  const std::string args = chooser.Args();
  EXPECT_NE(args.find("--file-selection"), std::string::npos) << args;
  EXPECT_NE(args.find("Pick a picture"), std::string::npos) << args;
  EXPECT_NE(args.find("Images"), std::string::npos) << args;

  Recorder recorder;
  driver_->PumpEvents(recorder, 0);
  ASSERT_EQ(recorder.inputs.size(), 1u);
  EXPECT_EQ(recorder.inputs[0].type, InputEventType::KeyDown);
  EXPECT_EQ(recorder.inputs[0].key, 'Q');
}

TEST_F(Sdl3DriverTest, FileDialogFromAnotherThreadAndCancelled) {
  ASSERT_NE(Open(), nullptr);
  FakeChooser chooser(true);
  std::optional<Result<ui::FileDialogResult>> answer;
  std::atomic<bool> answered{false};
  std::thread asker([&] {
    ui::FileDialogRequest request = PictureRequest();
    request.kind = ui::FileDialogKind::SaveFile;
    answer = driver_->ShowFileDialog(request);
    answered.store(true);
  });
  Watchdog watchdog(std::chrono::seconds(20));
  Recorder recorder;
  while (!answered.load() && !watchdog.Fired()) driver_->PumpEvents(recorder, 100);
  watchdog.Done();
  driver_->CloseWindow();  // releases the asker if the UI thread never answered
  asker.join();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value()) << answer->error().message;
  EXPECT_TRUE((*answer)->paths.empty());
  EXPECT_NE(chooser.Args().find("--save"), std::string::npos) << chooser.Args();
}

TEST_F(Sdl3DriverTest, FileDialogWithoutAChooserIsAnError) {
  ASSERT_NE(Open(), nullptr);
  ScopedEnv path("PATH", "/nonexistent");
  Watchdog watchdog(std::chrono::seconds(20));
  auto chosen = driver_->ShowFileDialog(PictureRequest());
  watchdog.Done();
  EXPECT_THAT(chosen, FailsWith(ErrorCode::Unavailable, StartsWith("SDL file dialog: ")));
}

}  // namespace
}  // namespace tov::drivers
