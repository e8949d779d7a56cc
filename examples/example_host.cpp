// tovui_example: the smallest host of the tovui module, built against the installed SDK.
//
//   tovui_example              headless: no window, the UI thread and its work queue only
//   tovui_example --frames N   opens a window with the SDL3 driver, shows the debug overlay
//                              and draws N frames of it with the SDK's GL renderer on a
//                              render thread of its own
//
// It loads libtovui.so with dlopen and reaches it only through its three exports, as every
// host does; TOVUI_MODULE names another file to load. It prints what it found and exits 0,
// or says what failed and exits 1.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <SDL3/SDL.h>
#include <imgui.h>

#include "tov/drivers/sdl3_driver.h"
#include "tov/host/host_services.h"
#include "tov/host/module.h"
#include "tov/render/gl3_renderer.h"
#include "tov/ui/title.h"
#include "tov/ui/ui_system.h"

namespace {

int Fail(const std::string& text) {
  std::fprintf(stderr, "tovui_example: %s\n", text.c_str());
  return 1;
}

// The presenter: a GL context for the SDL3 driver's window, made on the UI thread and used
// on the render thread, and the SDK's GL renderer as the draw sink of RenderOverlays.
class Presenter {
 public:
  // The GL entry points the presenter itself calls besides the renderer's.
  using ClearColorFn = void (*)(float, float, float, float);
  using ClearFn = void (*)(unsigned int);
  using ReadPixelsFn = void (*)(int, int, int, int, unsigned int, unsigned int, void*);
  static constexpr unsigned int kColorBufferBit = 0x4000, kRgba = 0x1908, kUnsignedByte = 0x1401;

  // UI thread: the context is made for the window, then let go for the render thread.
  bool Create(SDL_Window* window) {
    window_ = window;
    context_ = SDL_GL_CreateContext(window);
    if (context_ == nullptr) return false;
    const bool loaded = Load();
    SDL_GL_MakeCurrent(window_, nullptr);
    return loaded;
  }
  ~Presenter() {
    if (context_ != nullptr) SDL_GL_DestroyContext(context_);
  }

  // Render thread: `frames` frames, each a clear and the overlays; then the GL objects go
  // while the context is still current. How many pixels the overlays changed in the last.
  int Run(tov::ui::IUISystem& ui, int frames) {
    if (!SDL_GL_MakeCurrent(window_, context_)) return -1;
    tov::render::Gl3Renderer renderer(gl_);
    int changed = -1;
    if (renderer.Create()) {
      for (int i = 0; i < frames; ++i) {
        int width = 0, height = 0;
        SDL_GetWindowSizeInPixels(window_, &width, &height);
        clear_color_(0.1f, 0.2f, 0.3f, 1.0f);
        clear_(kColorBufferBit);
        renderer.SetFramebufferSize(width, height);
        ui.RenderOverlays(renderer);
        if (i + 1 == frames) changed = ChangedPixels(width, height);
        SDL_GL_SwapWindow(window_);
        ++drawn;
      }
      textures = static_cast<int>(renderer.TextureCount());
      renderer.Release();
    }
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_CleanupTLS();  // SDL's per-thread data of a thread it did not start
    return changed;
  }

  std::atomic<int> drawn{0};
  int textures = 0;

 private:
  bool Load() {
    auto get_proc = [](const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); };
    if (!gl_.Load(get_proc)) return false;
    clear_color_ = reinterpret_cast<ClearColorFn>(get_proc("glClearColor"));
    clear_ = reinterpret_cast<ClearFn>(get_proc("glClear"));
    read_pixels_ = reinterpret_cast<ReadPixelsFn>(get_proc("glReadPixels"));
    return clear_color_ != nullptr && clear_ != nullptr && read_pixels_ != nullptr;
  }
  // The pixels that are not the clear colour: what the overlays drew.
  int ChangedPixels(int width, int height) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    read_pixels_(0, 0, width, height, kRgba, kUnsignedByte, rgba.data());
    int changed = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      const bool clear = std::abs(rgba[i] - 26) <= 2 && std::abs(rgba[i + 1] - 51) <= 2 && std::abs(rgba[i + 2] - 77) <= 2;
      if (!clear) ++changed;
    }
    return changed;
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  tov::render::Gl3Functions gl_;
  ClearColorFn clear_color_ = nullptr;
  ClearFn clear_ = nullptr;
  ReadPixelsFn read_pixels_ = nullptr;
};

// The module library, closed when this goes.
struct Library {
  void* handle = nullptr;
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
};

template <typename Fn>
Fn Export(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

int Run(int frames) {
  const bool windowed = frames > 0;

  tov::host::HostOptions options;
  options.app_name = "tovui example";
  options.needs_window = windowed;
  options.drivers = {tov::drivers::GetSdl3DriverEntry()};
  if (!windowed) options.overrides.emplace_back("ui.driver=none");
  auto services = tov::host::HostServices::Create(std::move(options));
  if (!services) return Fail("the host services did not start, " + services.error().message);
  if (windowed) (*services)->Graphics()->SetDriverName("opengl");

  // Dear ImGui lives in libtovbase.so: its headers must describe the same structures, or this
  // host reads the module's GUI state at the wrong offsets.
  if (!ImGui::DebugCheckVersionAndDataLayout(IMGUI_VERSION, sizeof(ImGuiIO), sizeof(ImGuiStyle), sizeof(ImVec2),
                                             sizeof(ImVec4), sizeof(ImDrawVert), sizeof(ImDrawIdx))) {
    return Fail("these Dear ImGui headers do not match the base library's Dear ImGui");
  }
  std::printf("Dear ImGui %s, the same layout as the base library's\n", IMGUI_VERSION);

  const char* module_path = std::getenv("TOVUI_MODULE");
  if (module_path == nullptr || module_path[0] == '\0') module_path = TOVUI_EXAMPLE_MODULE;
  Library library;
  library.handle = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) return Fail(std::string("cannot load the module, ") + dlerror());
  auto enumerate = Export<tov::TovEnumerateInterfacesFn>(library.handle, "TovEnumerateInterfaces");
  auto create = Export<tov::TovCreateInterfaceFn>(library.handle, "TovCreateInterface");
  auto identity = Export<tov::TovBuildIdentityFn>(library.handle, "TovBuildIdentity");
  if (enumerate == nullptr || create == nullptr || identity == nullptr) {
    return Fail(std::string(module_path) + " lacks the module exports");
  }
  std::printf("module %s, build %s\n", module_path, identity());
  std::vector<tov::InterfaceDescriptor> offered(enumerate(nullptr, 0));
  offered.resize(std::min<std::size_t>(offered.size(), enumerate(offered.data(), static_cast<std::uint32_t>(offered.size()))));
  for (const tov::InterfaceDescriptor& d : offered) std::printf("offers %s %u\n", d.name, d.version);

  auto* module = static_cast<tov::IModule*>(create("tov::IModule", 2));
  if (module == nullptr) return Fail("the module has no tov::IModule 2");
  if (auto r = module->Initialize((*services)->Factory()); !r) return Fail("initialise failed, " + r.error().message);
  tov::ScopeGuard shut_down([module] { module->Shutdown(); });
  auto* ui = static_cast<tov::ui::IUISystem*>(module->QueryInterface("tov::ui::IUISystem", 2));
  auto* control = static_cast<tov::ui::IUIControl*>(module->QueryInterface("tov::ui::IUIControl", 1));
  auto* thread = static_cast<tov::IUIThread*>(module->QueryInterface("tov::IUIThread", 1));
  if (ui == nullptr || control == nullptr || thread == nullptr) return Fail("the module lacks its UI interfaces");

  // This thread becomes the UI thread.
  if (auto r = module->Start(); !r) return Fail("start failed, " + r.error().message);
  tov::ScopeGuard stop([module] { module->Stop(); });
  (*services)->FinishStartup();
  const tov::ui::VideoMode mode = ui->GetVideoMode();
  std::printf("started %s, video mode %dx%d\n", ui->IsHeadless() ? "headless" : "with a window", mode.width, mode.height);
  if (windowed && !ui->IsWindowOpen()) return Fail("no window opened");

  // Work posted from another thread runs on the UI thread at its next pump.
  std::atomic<bool> ran_on_ui_thread{false};
  std::thread poster([&] { thread->Post([&] { ran_on_ui_thread = thread->IsUIThread(); }); });
  poster.join();
  control->PumpEvents(0);
  if (!ran_on_ui_thread) return Fail("posted work did not run on the UI thread");
  std::printf("posted work ran on the UI thread\n");

  if (windowed) {
    ui->SetOverlayVisible("debug", true);
    auto window = ui->QueryWindow();
    if (!window) return Fail("the window has no handle, " + window.error().message);
    Presenter presenter;
    if (!presenter.Create(static_cast<SDL_Window*>(window->native_window))) {
      return Fail(std::string("no GL context for the window, ") + SDL_GetError());
    }
    // The presenter renders on its own thread; RenderOverlays waits for the UI thread, which
    // keeps pumping here. The render thread ends before the UI stops.
    std::atomic<bool> presenting{true};
    int changed = -1;
    std::thread render_thread([&] {
      changed = presenter.Run(*ui, frames);
      presenting = false;
    });
    while (presenting) control->PumpEvents(5);
    render_thread.join();
    std::printf("rendered %d frames of the overlays, %d pixels drawn in the last, %d textures held\n",
                presenter.drawn.load(), changed, presenter.textures);
    if (presenter.drawn != frames || changed <= 0 || presenter.textures == 0) return Fail("the overlays drew nothing");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), frames);
      if (ec != std::errc() || end != value.data() + value.size() || frames < 1) return Fail("--frames needs a count of 1 or more");
    } else {
      std::fprintf(stderr, "usage: %s [--frames N]\n", argv[0]);
      return 2;
    }
  }
  const int status = Run(frames);
  if (status == 0) std::printf("done\n");
  return status;
}
