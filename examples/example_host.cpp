// tovui_example: the smallest host of the tovui module, built against the installed SDK.
//
//   tovui_example              headless: no window, the UI thread and its work queue only
//   tovui_example --frames N   opens a window with the SDL3 driver, shows the debug overlay
//                              and renders N frames of it on a render thread of its own
//
// It loads libtovui.so with dlopen and reaches it only through its three exports, as every
// host does; TOVUI_MODULE names another file to load. It prints what it found and exits 0,
// or says what failed and exits 1.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>

#include "tov/drivers/sdl3_driver.h"
#include "tov/host/host_services.h"
#include "tov/host/module.h"
#include "tov/ui/title.h"
#include "tov/ui/ui_system.h"

namespace {

int Fail(const std::string& text) {
  std::fprintf(stderr, "tovui_example: %s\n", text.c_str());
  return 1;
}

// A presenter's sink that draws nothing. It still answers Dear ImGui's texture requests, as a
// renderer must: the font atlas arrives as a texture to create, and until it is marked
// created every frame asks again.
class CountingSink final : public tov::ui::IUIDrawSink {
 public:
  void SubmitDrawData(ImDrawData* draw_data) override {
    if (draw_data == nullptr) return;
    if (draw_data->Textures != nullptr) {
      for (ImTextureData* texture : *draw_data->Textures) {
        if (texture->Status == ImTextureStatus_WantCreate) {
          texture->SetTexID(static_cast<ImTextureID>(texture->UniqueID + 1));
          texture->SetStatus(ImTextureStatus_OK);
          ++textures;
        } else if (texture->Status == ImTextureStatus_WantUpdates) {
          texture->SetStatus(ImTextureStatus_OK);
        } else if (texture->Status == ImTextureStatus_WantDestroy) {
          texture->SetTexID(ImTextureID_Invalid);
          texture->SetStatus(ImTextureStatus_Destroyed);
        }
      }
    }
    vertices = draw_data->TotalVtxCount;
    ++frames;
  }

  std::atomic<int> frames{0};
  int textures = 0;
  int vertices = 0;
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
    CountingSink sink;
    // The presenter renders on its own thread; RenderOverlays waits for the UI thread, which
    // keeps pumping here.
    std::atomic<bool> presenting{true};
    std::thread presenter([&] {
      for (int i = 0; i < frames; ++i) ui->RenderOverlays(sink);
      presenting = false;
    });
    while (presenting) control->PumpEvents(5);
    presenter.join();
    std::printf("rendered %d frames of the overlays, %d vertices in the last, %d textures created\n",
                sink.frames.load(), sink.vertices, sink.textures);
    if (sink.frames != frames || sink.vertices == 0 || sink.textures == 0) return Fail("the overlays drew nothing");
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
