// tovhost: the demo host. It loads the UI module libtovui.so through its
// exports, gives it the real host services, runs the demo title in a window
// with a presenter on its own render thread, and unloads everything again.
//
//   tovhost [--config FILE] [--set NAME=VALUE]... [--headless] [--renderer gl|vulkan]
//           [--frames N] [--screenshot FILE] [--log-level LEVEL] [--list-settings] [--help]
//
// Exit codes: 0 after the window was closed (or destroyed by another client, or Ctrl+Q,
// or a scripted run finished, or a quit signal), 1 when the demo could not run
// or its presenter failed, or the X server went away under it (the SDL3
// driver ends the process then, see sdl3_x11.h), 2 for a bad command line or
// configuration.
//
// [SECTION] command line
// [SECTION] messages
// [SECTION] the run
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "capture_run.h"
#include "demo_log.h"
#include "demo_title.h"
#include "demo_window.h"
#include "key_help.h"
#include "module_library.h"
#include "presenter.h"
#include "sdl3_driver.h"
#include "signal_watch.h"
#include "start_failure.h"
#include "vulkan_frames.h"
#include "tov/base/clock.h"
#include "tov/base/paths.h"
#include "test_pad.h"
#include "tov/base/scope_guard.h"
#include "tov/host/host_services.h"
#include "tov/host/module.h"
#include "tov/ui/ui_settings.h"
#include "tov/ui/ui_system.h"

namespace tov::demo {
namespace {

using log::Level;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kAppName = "Tolvane Demo";

// ---------------------------------------------------------------------------
// [SECTION] command line
// ---------------------------------------------------------------------------

std::string UsageText(std::string_view program) {
  return host::HostUsageText(program) +
         "\n"
         "The window opens fullscreen; --set ui.fullscreen=false gives a window.\n"
         "In the window: Space changes the palette, R switches the relative pointer mode, 1-5 unlock\n"
         "the demo's achievements (kept in demo_achievements.txt in paths.user_data_dir), P asks for a\n"
         "name in a prompt, F3 shows the debug overlay, Shift+F3 the frame-time graph (Shift+F2 captures\n"
         "frame times to a CSV file in paths.user_data_dir/captures), the key left of\n"
         "1 (` on a US keyboard) the console, F4 the settings overlay (its \"Save to config\" writes\n"
         "paths.config_file), F7 the achievements and Ctrl+Q quits; the overlays' keys are the\n"
         "ui.bind.* settings. The top right corner of the window lists the keys as they are bound.\n"
         "Without a display, run it under Xvfb, or with SDL_VIDEO_DRIVER=offscreen and --frames N\n"
         "--screenshot FILE.\n";
}

// ---------------------------------------------------------------------------
// [SECTION] messages
// ---------------------------------------------------------------------------

void Fail(std::string_view text) { std::fprintf(stderr, "tovhost: %.*s\n", static_cast<int>(text.size()), text.data()); }

const char* EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Why Start failed, and what stopped it with what to do about it (start_failure.h).
void ReportStartFailure(const Error& error, host::HostServices& services, std::string_view program) {
  StartFailure failure;
  failure.error = error;
  if (auto driver = services.Registry().FindSetting("ui.driver")) {
    failure.driver_text = (*driver)->GetText();
    switch ((*driver)->GetLayer()) {
      case SettingLayer::CommandLine: failure.driver_origin = "(set on the command line)"; break;
      case SettingLayer::ConfigFile:
        failure.driver_origin = fmt::format("(set in {})", services.Registry().GetLoadedPath().string());
        break;
      case SettingLayer::User: failure.driver_origin = "(set while running)"; break;
      case SettingLayer::Application: failure.driver_origin = "(set by the host)"; break;
      default: break;
    }
  }
  for (const DriverEntry& entry : services.Drivers().GetAvailableDrivers()) {
    if (entry.type == DriverType::UI && entry.name != nullptr) failure.drivers.emplace_back(entry.name);
  }
  failure.display = EnvText("DISPLAY");
  failure.wayland_display = EnvText("WAYLAND_DISPLAY")[0] != '\0';
  failure.sdl_video_driver = EnvText("SDL_VIDEO_DRIVER")[0] != '\0';
  failure.program = std::string(program);
  std::fputs(StartFailureText(failure).c_str(), stderr);
}

// ---------------------------------------------------------------------------
// [SECTION] the run
// ---------------------------------------------------------------------------

// Tells the log when the GUI's state changes, as a person would notice it: an
// overlay shown or hidden, a dialog (an overlay, a prompt) up or gone, the GUI
// taking typed text. Called on the UI thread between pumps, where the GUI's
// frames are built, so reading its IO races nothing. Scripts watching the demo
// wait for these lines instead of guessing how long the UI takes.
class GuiStateLog {
 public:
  /// `frames`: the frames presented so far.
  void Check(ui::IUISystem& ui, std::uint64_t frames) {
    Note(overlays_, ui.IsAnyOverlayOpen(), "overlays open", "overlays closed");
    const bool dialogs = ui.HasOpenDialogs();
    if (dialogs && !dialogs_) opened_at_ = frames;
    Note(dialogs_, dialogs, "dialogs open", "dialogs closed");
    // With no dialog left no GUI frame is built, so the IO keeps its last value, that of
    // an earlier dialog, until a frame is built with the new one: the frame presented
    // second after it opened is (the first may have been built before). It changes with
    // every click between a text field and anything else (a console line): debug, or it
    // would be a line of its own in the console at each click.
    const bool built = frames >= opened_at_ + 2;
    Note(text_input_, dialogs_ && built && ui.GetIO().WantTextInput, "GUI text input on", "GUI text input off",
         Level::Debug);
  }

 private:
  static void Note(bool& last, bool now, std::string_view on, std::string_view off, Level level = Level::Info) {
    if (now == last) return;
    last = now;
    log::Write(HostLog(), level, "{}", now ? on : off);
  }

  bool overlays_ = false;
  bool dialogs_ = false;
  bool text_input_ = false;
  std::uint64_t opened_at_ = 0;  // frames presented when the dialogs opened
};

// Where the title keeps its unlocks: the user data folder (empty when there is none).
std::filesystem::path AchievementsFile() {
  const std::filesystem::path folder = tov::detail::ResolveSettingPath(tov::GetPathSettings().user_data_dir.Get());
  if (folder.empty()) return {};
  return folder / DemoAchievements::kFileName;
}

bool ListsInterface(const std::vector<InterfaceDescriptor>& list, std::string_view name, std::uint32_t version) {
  for (const InterfaceDescriptor& d : list) {
    if (d.name != nullptr && std::string_view(d.name) == name && d.version == version) return true;
  }
  return false;
}

Result<std::unique_ptr<host::HostServices>> CreateServices(const host::HostArguments& args, Level log_level) {
  host::HostOptions options;
  options.app_name = kAppName;
  options.needs_window = !args.headless;
  // Without --config the user's own configuration file is read (a missing
  // one is fine), so what "Save to config" wrote comes back next time.
  options.config_file = args.config_file.empty()
                            ? tov::detail::ResolveSettingPath(tov::GetPathSettings().config_file.Get())
                            : args.config_file;
  options.config_file_named = !args.config_file.empty();
  options.overrides = args.overrides;
  if (args.headless) options.overrides.emplace_back("ui.driver=none");  // last, so it wins
  options.drivers = {drivers::GetSdl3DriverEntry()};
  options.stderr_level = log_level;
  if (log_level < Level::Info) log::SetDefaultLevel(log_level);
  return host::HostServices::Create(std::move(options));
}

// Opens libtovui.so and creates its module object, through the exports only; null
// (with the reason told) when that fails.
std::unique_ptr<ModuleLibrary> OpenModule(IModule*& module) {
  auto opened = ModuleLibrary::Open(ModuleCandidates());
  if (!opened) {
    Fail(opened.error().message);
    Fail("build it with `make build` (target tovui), or name the file with TOVUI_MODULE=/path/to/libtovui.so");
    return nullptr;
  }
  std::unique_ptr<ModuleLibrary> library = std::move(*opened);
  if (!ListsInterface(library->Interfaces(), "tov::IModule", 2)) {
    Fail(fmt::format("{} does not offer tov::IModule version 2", library->Path().string()));
    return nullptr;
  }
  module = static_cast<IModule*>(library->Create("tov::IModule", 2));
  if (module == nullptr) {
    Fail(fmt::format("{} did not create its tov::IModule", library->Path().string()));
    return nullptr;
  }
  log::Write(HostLog(), Level::Info, "loaded {} ({} {})", library->Path().string(), module->GetName(), library->Identity());
  return library;
}

// Unloads the module and checks that it went. (What it leaked, LeakSanitizer reports at
// exit in the sanitizer build: blocks the module made are the host's once handed over,
// a prompt's answer say, so no count of them tells a leak.)
void UnloadModule(std::unique_ptr<ModuleLibrary> library) {
  const bool unloaded = library->Close();
  library.reset();
  if (!unloaded) Fail("the UI module is still loaded after dlclose");
}

// The presenter for the UI's window, started on its render thread.
Result<std::unique_ptr<Presenter>> StartPresenter(const host::HostArguments& args, host::HostServices& services,
                                                  ui::IUISystem& ui, ui::IUIControl& control, DemoTitle& title,
                                                  bool vulkan) {
  auto window = ui.QueryWindow();
  if (!window) return ForwardError(window);
  Result<std::unique_ptr<Presenter>> made = Presenter::Create(PresenterOptions{.ui = &ui,
                                                                               .control = &control,
                                                                               .graphics = services.Graphics(),
                                                                               .title = &title,
                                                                               .frames = args.frames,
                                                                               .screenshot = args.screenshot,
                                                                               .refresh_rate = ui.GetVideoMode().refresh_rate,
                                                                               .vulkan = vulkan},
                                                              *window);
  if (made) (*made)->Start();
  return made;
}

// Runs the title until the window closes, a quit is asked for or a signal comes; the
// presenter has ended when this returns. The run's exit code.
int RunUntilQuit(const host::HostArguments& args, host::HostServices& services, ui::IUISystem& ui,
                 ui::IUIControl& control, DemoTitle& title, std::unique_ptr<Presenter>& presenter, bool vulkan,
                 CaptureRun* capture) {
  int exit_code = kExitOk;
  // The signal watcher stops when this returns, before the module does.
  SignalWatch signals([&control](int signal_number) {
    log::Write(HostLog(), Level::Warn, "signal {}, quitting (a second one ends the process at once)", signal_number);
    control.RequestQuit();
  });

  if (!args.headless) {
    Result<std::unique_ptr<Presenter>> made = StartPresenter(args, services, ui, control, title, vulkan);
    if (made) {
      presenter = std::move(*made);
    } else {
      Fail(fmt::format("nothing can be drawn, {}", made.error().message));
      exit_code = kExitFailed;
      control.RequestQuit();
    }
  }

  if (args.headless) {
    // No window: the title still runs, ticked here about 60 times a second.
    std::uint64_t ticks = 0;
    while (control.PumpEvents(16)) {
      (void)title.Tick(Clock::NowNs());
      if (args.frames && ++ticks >= *args.frames) control.RequestQuit();
    }
  } else {
    // The host's own ears on the window: the presenter rests while nobody can see the
    // window, and Ctrl+Q quits as closing the window does. Removed before the
    // presenter stops, on the UI thread that calls it.
    DemoWindowListener window_listener(
        [&presenter](bool visible) {
          if (presenter) presenter->SetVisible(visible);
        },
        [&control] {
          log::Write(HostLog(), Level::Info, "quit key pressed");
          control.RequestQuit();
        });
    ScopeGuard listening = ui.AddEventListener(&window_listener);
    GuiStateLog gui_state;
    // The caption's overlay keys follow the bind settings: read after every pump, on the
    // UI thread, where a rebinding (console, settings overlay) happens.
    KeyHelp key_help(services.Registry(), services.Input()->FormatChord(kQuitChord) + " quit");
    const auto refresh_keys = [&] {
      if (!key_help.Refresh()) return;
      title.SetHostKeys(key_help.Text());
      std::string shown = key_help.Text();
      std::replace(shown.begin(), shown.end(), '\n', '|');
      log::Write(HostLog(), Level::Debug, "key help: {}", shown);
    };
    refresh_keys();
    while (control.PumpEvents(100)) {
      if (capture != nullptr) capture->Tick(Clock::NowNs(), services.Registry(), control);
      gui_state.Check(ui, presenter ? presenter->GetFrameCount() : 0);
      refresh_keys();
    }
  }

  // The presenter ends first: its last frame may still need the UI thread.
  if (presenter) {
    presenter->RequestStop();
    while (!presenter->IsFinished()) control.PumpEvents(5);
    presenter->Join();
    if (presenter->GetFailure()) exit_code = kExitFailed;
    log::Write(HostLog(), Level::Info, "presenter stopped after {} frames", presenter->GetFrameCount());
  }
  return exit_code;
}

// The whole run. Everything set up is undone by a guard, in reverse order, on every way
// out: the title's attachment, the module's run, its handlers, its initialisation, the
// presenter (destroyed once the module let go of the window) and the library itself.
int Run(const host::HostArguments& args, Level log_level, std::string_view program, CaptureRun* capture) {
  auto created = CreateServices(args, log_level);
  if (!created) {
    Fail(created.error().message);
    return kExitUsage;
  }
  host::HostServices& services = **created;
  const log::LogCategory* title_categories[] = {&TitleLog()};
  if (auto r = services.GetLogger().RegisterCategories(title_categories); !r) {
    log::Write(HostLog(), Level::Warn, "the title's log category, {}", r.error().message);
  }
  ScopeGuard unregister_categories([&services, &title_categories] {
    services.GetLogger().UnregisterCategories(title_categories);
  });
  // The graphics system's name decides the window the module opens: one for Vulkan when
  // it says "vulkan". Without a Vulkan device the demo draws with OpenGL instead.
  bool vulkan = !args.headless && args.renderer == "vulkan";
  if (vulkan) {
    if (Result<void> available = VulkanAvailable(); !available) {
      Fail(fmt::format("Vulkan cannot be used, {}; drawing with OpenGL instead", available.error().message));
      vulkan = false;
    }
  }
  if (!args.headless) services.Graphics()->SetDriverName(vulkan ? "vulkan" : "opengl");

  IModule* module = nullptr;
  std::unique_ptr<ModuleLibrary> library = OpenModule(module);
  if (!library) return kExitFailed;
  ScopeGuard unload([&library] { UnloadModule(std::move(library)); });
  std::unique_ptr<Presenter> presenter;

  if (auto r = module->Initialize(services.Factory()); !r) {
    Fail(fmt::format("the UI module did not initialise, {}", r.error().message));
    return kExitFailed;
  }
  ScopeGuard shut_down([module] { module->Shutdown(); });
  if (args.list_settings) {
    // The module has registered its settings now; the key bindings register only
    // with a window, so they are not among them.
    std::fputs(host::SettingsListText(services.Registry().ListSettings("")).c_str(), stdout);
    if (Result<SettingBase*> scale = services.Registry().FindSetting("ui.gui.scale"); scale) {
      const bool automatic = (*scale)->GetLayer() == SettingLayer::Default;
      std::fputs(automatic ? "ui.gui.scale in use: automatic, a whole step chosen from the display and the window height\n"
                           : fmt::format("ui.gui.scale in use: {} times the display's scale\n", (*scale)->GetText()).c_str(),
                 stdout);
    }
    return kExitOk;
  }
  auto* ui = static_cast<ui::IUISystem*>(module->QueryInterface("tov::ui::IUISystem", 2));
  auto* control = static_cast<ui::IUIControl*>(module->QueryInterface("tov::ui::IUIControl", 1));
  if (ui == nullptr || control == nullptr) {
    Fail("the UI module offers no tov::ui::IUISystem 2 or tov::ui::IUIControl 1");
    return kExitFailed;
  }

  // The title, before the handlers that feed it.
  DemoTitle title(*services.Input(), ui, AchievementsFile());

  // Handlers, set before Start so that the size the window opens with reaches them too.
  control->SetCloseHandler([control] {
    log::Write(HostLog(), Level::Info, "window close requested");
    control->RequestQuit();
  });
  control->SetResizeHandler([&services, &presenter, &title, ui](std::int32_t width, std::int32_t height) {
    services.Graphics()->OnWindowResized(width, height);
    if (presenter) presenter->OnWindowResized(width, height);
    // Whether fullscreen is asked for as the size arrives: a fullscreen switch is no resize the user made.
    title.OnWindowSize(width, height, ui->GetSettings().fullscreen.Get());
    log::Write(HostLog(), Level::Info, "window resized to {}x{}", width, height);
  });
  ScopeGuard clear_handlers([control] {
    control->SetCloseHandler({});
    control->SetResizeHandler({});
  });

  // Tests only: a virtual pad, there before the driver opens the pads it finds; it goes
  // after the module stopped.
  const std::unique_ptr<TestPad> test_pad = TestPad::FromEnvironment();
  // Start on this thread, which becomes the UI thread.
  if (auto r = module->Start(); !r) {
    ReportStartFailure(r.error(), services, program);
    return kExitFailed;
  }
  ScopeGuard stop([module] { module->Stop(); });
  if (auto r = control->AttachTitle(title.Description(), &title.Achievements()); !r) {
    log::Write(HostLog(), Level::Warn, "the title's achievements are not shown, {}", r.error().message);
  }
  ScopeGuard detach([control] { control->DetachTitle(); });
  services.FinishStartup();

  return RunUntilQuit(args, services, *ui, *control, title, presenter, vulkan, capture);
}

}  // namespace
}  // namespace tov::demo

int main(int argc, char** argv) {
  using namespace tov;
  // Before any thread exists, so that every thread inherits the mask.
  demo::SignalWatch::Block();
#if defined(__GLIBC__)
  // The render thread's buffers of a window's size (Mesa's back buffers, screenshots) come
  // and go with every resize, each of another size. glibc raises its mmap threshold to the
  // size of every such buffer freed; from then on they come from the render thread's heap,
  // whose holes it keeps: under random resizes resident memory crept up by 0.1 to 0.3 MiB a
  // minute for as long as the run went on, with the memory in use flat. A fixed threshold
  // keeps big buffers mapped on their own and gives them back when they are freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif

  const std::string_view program = argc > 0 ? argv[0] : "tovhost";
  auto args = host::ParseHostArguments(argc, argv);
  if (!args) {
    demo::Fail(args.error().message);
    return demo::kExitUsage;
  }
  if (args->help) {
    std::fputs(demo::UsageText(program).c_str(), stdout);
    return demo::kExitOk;
  }
  if (!args->summarize.empty()) return demo::PrintCaptureSummary(args->summarize) ? demo::kExitOk : demo::kExitFailed;
  std::optional<demo::CaptureRun> capture;
  if (args->capture_seconds) capture.emplace(*args->capture_seconds);
  const int code = demo::Run(*args, args->log_level, program, capture ? &*capture : nullptr);
  if (!capture) return code;
  // The module has finished the file with its window: its summary, for the script.
  const Result<std::filesystem::path> file = capture->Finish();
  if (!file) {
    demo::Fail(file.error().message);
    return demo::kExitFailed;
  }
  return demo::PrintCaptureSummary(*file) && code == demo::kExitOk ? demo::kExitOk : demo::kExitFailed;
}
