// The real SDL3 driver on SDL's X11 video driver, under an X server of the
// test's own (CTest runs this under scripts/e2e/with-xvfb.sh). What only X11
// shows: sizes cut to 16 bits, a window that another client destroys, X
// errors and their handlers, and a connection to the X server that breaks.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <sys/socket.h>

#include "sdl3_driver.h"
#include "sdl3_test_host.h"
#include "sdl3_x11.h"
#include "tov/base/drivers.h"
#include "tov/base/log.h"
#include "tov/base/scope_guard.h"
#include "tov/host/services.h"
#include "tov/ui/driver.h"

// X11 last, as a test would; the public headers take either order (tests/unit/abi).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tov::drivers {
namespace {

using sdl3_test::NoInterfaces;
using sdl3_test::Sdl3Only;
using ui::WindowEventKind;

class CloseCounter final : public ui::IUIEventListener {
 public:
  void OnWindowEvent(const ui::WindowEvent& event) override {
    if (event.kind == WindowEventKind::CloseRequested) ++close_requests;
  }
  void OnInputEvent(ui::InputEvent&) override {}
  int close_requests = 0;
};

// Counts the X errors that reach the handler installed before the driver's:
// errors the driver does not take for its own must still arrive here, and
// here nothing ends the process. A host installs it before the first driver
// of the process, so every test here finds it behind the driver's handler.
int g_errors_passed_on = 0;
int CountError(Display*, XErrorEvent*) {
  ++g_errors_passed_on;
  return 0;
}
void InstallCountErrorOnce() {
  static const bool installed = [] {
    XSetErrorHandler(&CountError);
    return true;
  }();
  (void)installed;
}

// Another library's handler, installed after the driver's and chaining to
// the one it found, as toolkits and GL drivers do.
int g_library_calls = 0;
XErrorHandler g_library_next = nullptr;
int LibraryHandler(Display* display, XErrorEvent* error) {
  // Two handlers that chain to each other would never end: count, then stop.
  if (++g_library_calls > 100) return 0;
  return g_library_next != nullptr ? g_library_next(display, error) : 0;
}

// Writes every log message to stderr, where a death test reads what the
// process it ran wrote.
class StderrLog final : public log::ILogSink {
 public:
  void Write(const log::LogMessage& message) override {
    std::fprintf(stderr, "[%s] %s: %.*s\n", std::string(log::LevelName(message.level)).c_str(),
                 message.category->name, static_cast<int>(message.text.size()), message.text.data());
  }
};

// The size of an X window as the X server has it.
struct Geometry {
  int width = 0;
  int height = 0;
};

class Sdl3X11Test : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X server (run under with-xvfb.sh)";
    InstallCountErrorOnce();
    CreateDriver();
    // A second client, as a tool or a window manager would be.
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
    g_errors_passed_on = 0;
  }
  void TearDown() override {
    if (owned_) owned_->Shutdown();
    owned_.reset();
    if (other_ != nullptr) XCloseDisplay(other_);
  }

  void CreateDriver() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    auto created = GetSdl3DriverEntry().create(factory_, context_);
    ASSERT_TRUE(created.has_value()) << created.error().message;
    owned_ = std::move(*created);
    driver_ = static_cast<ui::IUIDriver*>(owned_.get());
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  }

  Display* DriverDisplay() const { return static_cast<Display*>(driver_->QueryWindow()->native_display); }

  // Opens a windowed window and returns its X11 window number.
  Window Open(std::int32_t width, std::int32_t height) {
    ui::WindowDesc desc;
    desc.title = "tovui x11 test";
    desc.width = width;
    desc.height = height;
    desc.fullscreen = false;
    auto opened = driver_->OpenWindow(desc);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
    auto handle = driver_->QueryWindow();
    if (!handle) return 0;
    EXPECT_NE(handle->native_display, nullptr);
    return static_cast<Window>(handle->native_id);
  }

  // The window's size on the server, asked over the other connection, so the
  // driver's and SDL's own ideas of it do not count.
  Geometry ServerSize(Window window) {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(other_, window, &root, &x, &y, &width, &height, &border, &depth) == 0) return {};
    return {static_cast<int>(width), static_cast<int>(height)};
  }

  Geometry ScreenSize() { return {DisplayWidth(other_, DefaultScreen(other_)), DisplayHeight(other_, DefaultScreen(other_))}; }

  // Pumps for up to `limit` until `done`; every pump waits at most 50 ms.
  template <class Done>
  void PumpUntil(ui::IUIEventListener& listener, Done done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (!driver_->PumpEvents(listener, 50)) ++pumps_false_;
    }
  }

  NoInterfaces factory_;
  Sdl3Only context_;
  std::unique_ptr<IDriver> owned_;
  ui::IUIDriver* driver_ = nullptr;
  Display* other_ = nullptr;
  int pumps_false_ = 0;
};

// A Vulkan window: the host makes its instance with the extensions SDL names and its
// surface from the SDL window the handle carries, as the driver's header says; the
// surface can present (the device's queue family supports it).
TEST_F(Sdl3X11Test, VulkanWindowTakesTheHostsSurface) {
  ui::WindowDesc desc;
  desc.title = "tovui x11 vulkan";
  desc.width = 320;
  desc.height = 240;
  desc.fullscreen = false;
  desc.vulkan = true;
  auto opened = driver_->OpenWindow(desc);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto handle = driver_->QueryWindow();
  ASSERT_TRUE(handle.has_value());
  auto* window = static_cast<SDL_Window*>(handle->native_window);
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN, 0u);

  Uint32 count = 0;
  const char* const* extensions = SDL_Vulkan_GetInstanceExtensions(&count);
  ASSERT_NE(extensions, nullptr) << SDL_GetError();
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = count;
  info.ppEnabledExtensionNames = extensions;
  VkInstance instance = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
  ScopeGuard destroy_instance([instance] { vkDestroyInstance(instance, nullptr); });
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  ASSERT_TRUE(SDL_Vulkan_CreateSurface(window, instance, nullptr, &surface)) << SDL_GetError();
  ScopeGuard destroy_surface([instance, surface] { SDL_Vulkan_DestroySurface(instance, surface, nullptr); });

  std::uint32_t devices = 1;
  VkPhysicalDevice device = VK_NULL_HANDLE;
  const VkResult listed = vkEnumeratePhysicalDevices(instance, &devices, &device);
  ASSERT_TRUE(listed == VK_SUCCESS || listed == VK_INCOMPLETE);
  ASSERT_EQ(devices, 1u);
  VkBool32 presents = VK_FALSE;
  ASSERT_EQ(vkGetPhysicalDeviceSurfaceSupportKHR(device, 0, surface, &presents), VK_SUCCESS);
  EXPECT_EQ(presents, VK_TRUE);
  VkSurfaceCapabilitiesKHR caps{};
  ASSERT_EQ(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device, surface, &caps), VK_SUCCESS);
  EXPECT_EQ(caps.currentExtent.width, 320u);
  EXPECT_EQ(caps.currentExtent.height, 240u);
}

// The driver's one way into libX11 finds the copy loaded in the process (this test links
// it; in a host SDL loads it) and what it lacks as nothing.
TEST(Sdl3X11Library, FunctionsComeFromTheLibX11LoadedInTheProcess) {
  EXPECT_EQ(sdl3::X11Function("XFlush"), dlsym(RTLD_DEFAULT, "XFlush"));
  EXPECT_NE(sdl3::X11Function("XSetIOErrorHandler"), nullptr);
  EXPECT_EQ(sdl3::X11Function("XNoSuchFunction"), nullptr);
}

// X11 keeps the low 16 bits of a size: unfitted, 100000 would become 34464,
// 65536 would be refused (BadValue, and the process ends) and 65537 would be
// one pixel.
TEST_F(Sdl3X11Test, SizesThatX11CannotTakeAreFittedToTheScreen) {
  const Geometry screen = ScreenSize();
  const struct {
    std::int32_t width, height;
  } cases[] = {{100000, 100000}, {65536, 65536}, {65537, 720}, {INT32_MAX, 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "asked " << c.width << "x" << c.height);
    const Window window = Open(c.width, c.height);
    ASSERT_NE(window, 0u);
    XSync(static_cast<Display*>(driver_->QueryWindow()->native_display), False);
    Geometry size = ServerSize(window);
    EXPECT_EQ(size.width, std::min(c.width, screen.width));
    EXPECT_EQ(size.height, std::min(c.height, screen.height));

    driver_->SetWindowSize(400, 300, false);
    driver_->SetWindowSize(c.height, c.width, false);
    XSync(static_cast<Display*>(driver_->QueryWindow()->native_display), False);
    size = ServerSize(window);
    EXPECT_EQ(size.width, std::min(c.height, screen.width));
    EXPECT_EQ(size.height, std::min(c.width, screen.height));
    driver_->CloseWindow();
  }
}

// Another client destroys the window (XDestroyWindow, as some tools and
// window managers do). The driver reports one close request; requests made
// on the window before and after that fail quietly instead of ending the
// process through Xlib's error handler; closing it and opening a new one work.
TEST_F(Sdl3X11Test, WindowDestroyedByAnotherClientIsAskedToClose) {
  const Window window = Open(640, 480);
  ASSERT_NE(window, 0u);
  CloseCounter settle;
  for (int i = 0; i < 3; ++i) driver_->PumpEvents(settle, 10);
  ASSERT_EQ(settle.close_requests, 0);

  XDestroyWindow(other_, window);
  XSync(other_, False);
  // Requests on the window that is gone, before the driver could know.
  driver_->SetWindowSize(700, 500, true);
  driver_->SetTitle("still there?");
  driver_->SetWindowPointerMode(2);

  CloseCounter listener;
  PumpUntil(listener, [&] { return listener.close_requests > 0; });
  EXPECT_EQ(listener.close_requests, 1);
  EXPECT_EQ(pumps_false_, 1);

  // The UI system may take its time: more pumps, more requests, no second request.
  driver_->SetFullscreen(true, false, 0, 0, 0);
  driver_->SetWindowSize(800, 600, false);
  driver_->SetTextInput(true);
  driver_->WindowCommand();
  for (int i = 0; i < 5; ++i) {
    if (!driver_->PumpEvents(listener, 10)) ++pumps_false_;
  }
  EXPECT_EQ(listener.close_requests, 1);
  EXPECT_EQ(pumps_false_, 1);

  driver_->CloseWindow();
  for (int i = 0; i < 5; ++i) driver_->PumpEvents(listener, 10);
  EXPECT_FALSE(driver_->QueryWindow().has_value());
  // Every error was about the window that vanished; none was passed on.
  EXPECT_EQ(g_errors_passed_on, 0);

  // The driver goes on as before.
  const Window next = Open(320, 240);
  ASSERT_NE(next, 0u);
  EXPECT_NE(next, window);
  driver_->SetWindowSize(400, 300, false);
  XSync(static_cast<Display*>(driver_->QueryWindow()->native_display), False);
  EXPECT_EQ(ServerSize(next).width, 400);
  CloseCounter after;
  for (int i = 0; i < 3; ++i) driver_->PumpEvents(after, 10);
  EXPECT_EQ(after.close_requests, 0);
  driver_->CloseWindow();
}

// The driver only takes errors about its own window that vanished: any other
// error still reaches the handler a host installed before it, also one about
// another client's window (which the driver takes on itself only when Xlib's
// own handler is behind it, see Sdl3X11DeathTest).
TEST_F(Sdl3X11Test, OtherErrorsStillReachThePreviousHandler) {
  const Window window = Open(320, 240);
  ASSERT_NE(window, 0u);
  auto* display = static_cast<Display*>(driver_->QueryWindow()->native_display);
  // A window number nobody created.
  const Window nobody = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(other_, nobody);
  XSync(other_, False);
  XWindowAttributes attributes;
  EXPECT_EQ(XGetWindowAttributes(display, nobody, &attributes), 0);
  EXPECT_EQ(g_errors_passed_on, 1);
  // The driver's own window that is still there is not taken for gone.
  CloseCounter listener;
  for (int i = 0; i < 3; ++i) driver_->PumpEvents(listener, 10);
  EXPECT_EQ(listener.close_requests, 0);
  driver_->CloseWindow();
}

// Another library installs its X error handler after the driver's, chaining
// to it. The module stops and starts again: its window closes and opens, or
// a new driver comes (SDL's video subsystem quits in between). An error that
// is nobody's still passes each handler once: the library's, the driver's
// and the one before the driver's. (Taking the library's handler for the one
// before, the driver and the library would pass it to each other for ever.)
TEST_F(Sdl3X11Test, AHandlerInstalledLaterSeesEachErrorOnceAfterARestart) {
  for (const bool new_driver : {false, true}) {
    SCOPED_TRACE(new_driver ? "a new driver" : "the window opened again");
    ASSERT_NE(Open(320, 240), 0u);
    g_library_next = XSetErrorHandler(&LibraryHandler);
    driver_->CloseWindow();
    if (new_driver) {
      owned_->Shutdown();
      owned_.reset();
      CreateDriver();
    }
    ASSERT_NE(Open(320, 240), 0u);

    g_library_calls = 0;
    g_errors_passed_on = 0;
    // An atom nobody interned: BadAtom, about no window at all.
    char* name = XGetAtomName(DriverDisplay(), static_cast<Atom>(0x7ffffff));
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(g_library_calls, 1);
    EXPECT_EQ(g_errors_passed_on, 1);

    driver_->CloseWindow();
    // The library goes, and puts back the handler it found.
    XSetErrorHandler(g_library_next);
    g_library_next = nullptr;
  }
}

// The driver's X error handler in a process of its own (a death test), where
// nothing was installed before it: behind it is Xlib's own handler, which
// prints an error and calls exit(). Each function ends the process.

// The driver with an open window, in the process a death test runs.
struct FreshDriver {
  FreshDriver() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    auto created = GetSdl3DriverEntry().create(factory, context);
    if (!created) {
      std::fprintf(stderr, "no driver: %s\n", created.error().message.c_str());
      std::_Exit(90);
    }
    owned = std::move(*created);
    driver = static_cast<ui::IUIDriver*>(owned.get());
    ui::WindowDesc desc;
    desc.title = "tovui x11 death test";
    desc.width = 320;
    desc.height = 240;
    desc.fullscreen = false;
    if (!driver->OpenWindow(desc)) std::_Exit(91);
    display = static_cast<Display*>(driver->QueryWindow()->native_display);
  }
  StderrLog log;
  ScopeGuard logging = log::AttachSink(log);
  NoInterfaces factory;
  Sdl3Only context;
  std::unique_ptr<IDriver> owned;
  ui::IUIDriver* driver = nullptr;
  Display* display = nullptr;
};

// SDL asks the X server where the parent of its window (a window manager's
// frame) is on every ConfigureNotify; a frame that went away meanwhile
// answers BadWindow, as a destroyed window of another client does here.
[[noreturn]] void AskAboutAnotherClientsGoneWindow() {
  FreshDriver fresh;
  Display* other = XOpenDisplay(nullptr);
  if (other == nullptr) std::_Exit(92);
  const Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(other, gone);
  XSync(other, False);
  const auto ask = [&] {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(fresh.display, gone, DefaultRootWindow(fresh.display), 0, 0, &x, &y, &child);
  };
  CloseCounter listener;
  ask();
  fresh.driver->PumpEvents(listener, 0);
  // A flood is logged a few at a time, the rest counted.
  for (int i = 0; i < 20; ++i) ask();
  fresh.driver->PumpEvents(listener, 0);
  fresh.driver->CloseWindow();
  fresh.owned->Shutdown();
  XCloseDisplay(other);
  std::_Exit(0);
}

TEST(Sdl3X11DeathTest, AnErrorAboutAnotherClientsWindowIsLoggedNotFatal) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X server (run under with-xvfb.sh)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // (The regular expression's "." takes line ends too.)
  EXPECT_EXIT(AskAboutAnotherClientsGoneWindow(), testing::ExitedWithCode(0),
              "\\[warn\\] sdl3: ignored an X error about a window of another client: BadWindow \\(error 3, "
              "request 40\\) on 0x[0-9a-f]+\n.*"
              "\\[warn\\] sdl3: ignored 12 more X errors about windows of other clients\n");
}

// The connection to the X server breaks under the driver (here this process
// stops reading it; to Xlib that is the server gone): the process ends at
// once, with the reason in the log, instead of through Xlib's exit().
[[noreturn]] void LoseTheConnection() {
  FreshDriver fresh;
  shutdown(ConnectionNumber(fresh.display), SHUT_RD);
  XSync(fresh.display, False);
  std::fprintf(stderr, "XSync returned on a broken connection\n");
  std::_Exit(93);
}

TEST(Sdl3X11DeathTest, ALostConnectionEndsTheProcessWithItsReason) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X server (run under with-xvfb.sh)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoseTheConnection(), testing::ExitedWithCode(sdl3::kX11ConnectionLostExitCode),
              "\\[error\\] sdl3: the connection to the X server [^ ]+ was lost, ending the process\n");
}

// A waiting pump sends what Xlib still holds before it sleeps (it skips the
// flush only when Xlib holds nothing): a request left in Xlib's buffer, as an
// SDL call may leave one, reaches the server while the pump waits.
TEST_F(Sdl3X11Test, RequestsXlibHoldsReachTheServerWhileThePumpWaits) {
  const Window window = Open(320, 240);
  ASSERT_NE(window, 0u);
  auto* display = static_cast<Display*>(driver_->QueryWindow()->native_display);
  CloseCounter listener;
  for (int i = 0; i < 3; ++i) driver_->PumpEvents(listener, 10);

  constexpr const char* kName = "renamed, not flushed";
  XStoreName(display, window, kName);  // only buffered by Xlib
  std::atomic<bool> seen{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!seen.load() && std::chrono::steady_clock::now() < deadline) {
      char* name = nullptr;
      if (XFetchName(other_, window, &name) != 0 && name != nullptr) {
        seen.store(std::strcmp(name, kName) == 0);
        XFree(name);
      }
      if (!seen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    driver_->Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  driver_->PumpEvents(listener, 10000);
  const auto waited = std::chrono::steady_clock::now() - start;
  watcher.join();
  EXPECT_TRUE(seen.load());
  EXPECT_LT(waited, std::chrono::seconds(5));
  driver_->CloseWindow();
}

// SDL's X11 pump also does timed work: a brief flash of the window ends one second
// later, in a pump. A UI thread that only other threads' wakes keep busy (a
// presenter's frames), with no X input coming, must still get there.
TEST_F(Sdl3X11Test, TimedWorkOfTheVideoDriverRunsWhileOnlyWakesCome) {
  const Window window = Open(320, 240);
  ASSERT_NE(window, 0u);
  CloseCounter listener;
  for (int i = 0; i < 3; ++i) driver_->PumpEvents(listener, 10);
  // A window with the focus does not flash: take it away.
  XSetInputFocus(other_, None, RevertToNone, CurrentTime);
  XSync(other_, False);
  PumpUntil(listener, [&] { return !driver_->IsFocused(); }, std::chrono::seconds(5));
  ASSERT_FALSE(driver_->IsFocused());

  auto* sdl_window = static_cast<SDL_Window*>(driver_->QueryWindow()->native_window);
  ASSERT_TRUE(SDL_FlashWindow(sdl_window, SDL_FLASH_BRIEFLY)) << SDL_GetError();
  const auto urgent = [&] {
    XWMHints* hints = XGetWMHints(other_, window);
    const bool set = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
    if (hints != nullptr) XFree(hints);
    return set;
  };
  std::atomic<bool> quit{false};
  std::thread waker([&] {
    while (!quit.load()) {
      driver_->Wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  bool flashed = false;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    driver_->PumpEvents(listener, 1000);
    const bool now_urgent = urgent();
    flashed |= now_urgent;
    ended = flashed && !now_urgent;
  }
  quit = true;
  waker.join();
  EXPECT_TRUE(flashed);
  EXPECT_TRUE(ended) << "the flash did not end while wakes kept the pump busy";
  driver_->CloseWindow();
}

}  // namespace
}  // namespace tov::drivers
