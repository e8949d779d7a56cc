// A frame of two overlays (a debug-overlay-like window and a console-like window full
// of text, 800 x 600) drawn by the SDK's renderers against Dear ImGui's own backends
// drawing the same draw data in the same process: the Vulkan renderer against
// imgui_impl_vulkan into an offscreen image on Mesa's lavapipe, each frame recorded,
// submitted and waited for through its frame slot; the GL renderer against
// imgui_impl_opengl3 on a GL context of SDL's offscreen video driver, each frame
// drawn and finished (glFinish).
//
// Dear ImGui's backends keep their state in the current context, so each side has a
// context of its own building the same two windows (the same draw data, each with its
// own font atlas texture).
//
// The run ends with one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_vulkan.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_table.h"
#include "offscreen_vulkan.h"
#include "tov/render/gl3_renderer.h"
#include "tov/render/vulkan_renderer.h"

namespace {

// Times drawing of a fixed frame of Dear ImGui windows, with building the frame kept out of the
// measurement. The first benchmark that needs a graphics API builds both of its sides through
// Vulkan() or Gl(), which keep the result, or the error text, in globals for the later runs. Each
// side's draw data is built once during that setup, and the timed loops submit the same data again
// on every iteration. main registers the pairs, runs them, destroys the sides and then turns the
// reported times into the table.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Builds the frame of two overlays in `context` and returns its draw data.
ImDrawData* BuildFrame(ImGuiContext* context) {
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(kWidth, kHeight);
  // A fixed time step keeps the clock out of the frame, so both contexts lay out the same windows.
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(10, 10));
  ImGui::SetNextWindowSize(ImVec2(220, 160));
  ImGui::Begin("Debug");
  for (int i = 0; i < 8; ++i) ImGui::Text("frame %d: %.2f ms, %d draws", i, 16.6 + i, 40 + i);
  ImGui::End();
  ImGui::SetNextWindowPos(ImVec2(0, 300));
  ImGui::SetNextWindowSize(ImVec2(kWidth, 270));
  ImGui::Begin("Console");
  // At the default font's 13 pixels plus 4 of spacing, 40 lines need about 680 pixels. The window
  // is 270 high, so ImGui clips the lines below its edge and the draw data holds only those that
  // fit.
  for (int i = 0; i < 40; ++i) ImGui::Text("[info] console: line %d of the output, some words to draw", i);
  ImGui::End();
  ImGui::Render();
  // The draw data belongs to the context and stays valid until that context's next NewFrame. The
  // loops can reuse the pointer because each context builds just this one frame.
  return ImGui::GetDrawData();
}

ImGuiContext* NewContext() {
  ImGuiContext* context = ImGui::CreateContext();
  // CreateContext puts back the previous context if there was one, so the new one has to be made
  // current here. Callers rely on it when they set flags through GetIO right afterwards.
  ImGui::SetCurrentContext(context);
  // Without an ini file, no window state saved by an earlier run can change what is drawn.
  ImGui::GetIO().IniFilename = nullptr;
  return context;
}

// --- Vulkan ---------------------------------------------------------------------------

struct VulkanSides {
  std::unique_ptr<tov::test::OffscreenVulkan> target;
  std::unique_ptr<tov::render::VulkanRenderer> ours;
  ImGuiContext* ours_context = nullptr;
  ImGuiContext* theirs_context = nullptr;
  ImDrawData* ours_data = nullptr;
  ImDrawData* theirs_data = nullptr;
  // Shared by both Vulkan benchmarks and never reset, so the two slots keep alternating from one
  // run to the next.
  std::uint32_t slot = 0;
  bool theirs_ready = false;

  // Also runs on a half-built object when Vulkan() returns early, hence the check before each
  // step. The device must be idle before anything it may still be using is freed. The target is a
  // member, so it outlives this body, and the renderer and the ImGui backend are gone before it.
  ~VulkanSides() {
    if (target) target->WaitIdle();
    ours.reset();
    if (theirs_context != nullptr) {
      ImGui::SetCurrentContext(theirs_context);
      // Shutdown finds its state through the current context and asserts if Init never succeeded,
      // which is why theirs_ready is tracked apart from the context pointer.
      if (theirs_ready) ImGui_ImplVulkan_Shutdown();
      ImGui::DestroyContext(theirs_context);
    }
    if (ours_context != nullptr) ImGui::DestroyContext(ours_context);
  }
};
std::unique_ptr<VulkanSides> g_vulkan;
std::string g_vulkan_error;

VulkanSides* Vulkan() {
  // A recorded error makes later calls return null at once, so a failed setup is not repeated for
  // every round.
  if (g_vulkan || !g_vulkan_error.empty()) return g_vulkan.get();
  auto sides = std::make_unique<VulkanSides>();
  auto target = tov::test::OffscreenVulkan::Create(kWidth, kHeight, 2);
  if (!target) {
    g_vulkan_error = target.error().message;
    return nullptr;
  }
  sides->target = std::move(*target);
  tov::test::OffscreenVulkan& t = *sides->target;
  tov::render::VulkanRendererInfo info;
  info.get_instance_proc_addr = &vkGetInstanceProcAddr;
  info.instance = t.instance;
  info.physical_device = t.physical_device;
  info.device = t.device;
  info.queue_family = t.queue_family;
  info.queue = t.queue;
  info.render_pass = t.render_pass;
  // Must cover the slot numbers the benchmark loops pass, which are 0 and 1.
  info.frames_in_flight = 2;
  auto ours = tov::render::VulkanRenderer::Create(info);
  if (!ours) {
    g_vulkan_error = ours.error().message;
    return nullptr;
  }
  sides->ours = std::move(*ours);
  sides->ours_context = NewContext();
  // Has to be set before the context's first NewFrame, which decides from it how the font atlas is
  // handled. The ImGui backend sets this flag itself in its Init.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  sides->ours_data = BuildFrame(sides->ours_context);

  sides->theirs_context = NewContext();
  ImGui_ImplVulkan_InitInfo theirs{};
  theirs.ApiVersion = VK_API_VERSION_1_1;
  theirs.Instance = t.instance;
  theirs.PhysicalDevice = t.physical_device;
  theirs.Device = t.device;
  theirs.QueueFamily = t.queue_family;
  theirs.Queue = t.queue;
  theirs.RenderPass = t.render_pass;
  theirs.MinImageCount = 2;
  // The backend rotates its vertex and index buffers over this many frames, so 2 matches the two
  // slots in flight.
  theirs.ImageCount = 2;
  // A size above zero makes the backend create its own descriptor pool, so none is passed in.
  theirs.DescriptorPoolSize = 16;
  if (!ImGui_ImplVulkan_Init(&theirs)) {
    g_vulkan_error = "imgui_impl_vulkan did not start";
    return nullptr;
  }
  sides->theirs_ready = true;
  ImGui_ImplVulkan_NewFrame();
  sides->theirs_data = BuildFrame(sides->theirs_context);
  // Published only once everything has succeeded; on the earlier returns the local owner destroys
  // whatever was built.
  g_vulkan = std::move(sides);
  return g_vulkan.get();
}

constexpr float kClear[4] = {0.1f, 0.1f, 0.3f, 1.0f};

void BM_VulkanRenderer(benchmark::State& state) {
  VulkanSides* sides = Vulkan();
  if (sides == nullptr) {
    state.SkipWithError(g_vulkan_error.c_str());
    return;
  }
  for (auto _ : state) {
    // Gives 0, 1, 0, 1 and so on. The counter's wrap at 2^32 keeps the alternation, since that
    // number is even.
    const std::uint32_t slot = sides->slot++ % 2;
    VkCommandBuffer cmd = sides->target->Begin(slot, kClear);
    sides->ours->BeginFrame(cmd, slot, VkExtent2D{kWidth, kHeight});
    sides->ours->SubmitDrawData(sides->ours_data);
    (void)sides->target->End(slot);
  }
  // Lets the last submitted frames finish before the next benchmark uses the same slots. The loop
  // has ended, so this wait is not timed.
  sides->target->WaitIdle();
}

void BM_ImGuiImplVulkan(benchmark::State& state) {
  VulkanSides* sides = Vulkan();
  if (sides == nullptr) {
    state.SkipWithError(g_vulkan_error.c_str());
    return;
  }
  // The OpenGL setup and benchmarks switch contexts too, so it is chosen again on each run. Once
  // is enough, as nothing in the loop changes it.
  ImGui::SetCurrentContext(sides->theirs_context);
  for (auto _ : state) {
    const std::uint32_t slot = sides->slot++ % 2;
    VkCommandBuffer cmd = sides->target->Begin(slot, kClear);
    ImGui_ImplVulkan_RenderDrawData(sides->theirs_data, cmd);
    (void)sides->target->End(slot);
  }
  sides->target->WaitIdle();
}

// --- OpenGL ---------------------------------------------------------------------------

struct GlSides {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  tov::render::Gl3Functions functions;
  std::unique_ptr<tov::render::Gl3Renderer> ours;
  void (*finish)() = nullptr;
  ImGuiContext* ours_context = nullptr;
  ImGuiContext* theirs_context = nullptr;
  ImDrawData* ours_data = nullptr;
  ImDrawData* theirs_data = nullptr;
  bool theirs_ready = false;
  bool video = false;

  // The order matters: GL objects can only be deleted while their context exists, and the context
  // goes before its window and the window before SDL's video. The renderer is released here
  // because the member itself is destroyed after this body, when the context is already gone.
  ~GlSides() {
    if (ours) ours->Release();
    if (theirs_context != nullptr) {
      ImGui::SetCurrentContext(theirs_context);
      if (theirs_ready) ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext(theirs_context);
    }
    if (ours_context != nullptr) ImGui::DestroyContext(ours_context);
    if (gl != nullptr) SDL_GL_DestroyContext(gl);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};
std::unique_ptr<GlSides> g_gl;
std::string g_gl_error;

GlSides* Gl() {
  if (g_gl || !g_gl_error.empty()) return g_gl.get();
  auto sides = std::make_unique<GlSides>();
  // SDL reads this hint when the video subsystem starts, so it must come before the init call.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  sides->video = SDL_InitSubSystem(SDL_INIT_VIDEO);
  // Each step runs only if the one before it worked, so a null context below covers a failure of
  // video, window or context.
  if (sides->video) sides->window = SDL_CreateWindow("overlay bench", kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (sides->window != nullptr) sides->gl = SDL_GL_CreateContext(sides->window);
  if (sides->gl == nullptr) {
    g_gl_error = std::string("no GL context, ") + SDL_GetError();
    return nullptr;
  }
  // Needs a current GL context, which SDL_GL_CreateContext has just provided.
  auto get_proc = [](const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); };
  if (auto r = sides->functions.Load(get_proc); !r) {
    g_gl_error = r.error().message;
    return nullptr;
  }
  sides->finish = reinterpret_cast<void (*)()>(get_proc("glFinish"));
  sides->ours = std::make_unique<tov::render::Gl3Renderer>(sides->functions);
  if (auto r = sides->ours->Create(); !r) {
    g_gl_error = r.error().message;
    return nullptr;
  }
  sides->ours->SetFramebufferSize(kWidth, kHeight);
  sides->ours_context = NewContext();
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  sides->ours_data = BuildFrame(sides->ours_context);

  sides->theirs_context = NewContext();
  if (!ImGui_ImplOpenGL3_Init(nullptr)) {
    g_gl_error = "imgui_impl_opengl3 did not start";
    return nullptr;
  }
  sides->theirs_ready = true;
  // The backend's NewFrame comes before ImGui's own, which BuildFrame calls.
  ImGui_ImplOpenGL3_NewFrame();
  sides->theirs_data = BuildFrame(sides->theirs_context);
  g_gl = std::move(sides);
  return g_gl.get();
}

void BM_Gl3Renderer(benchmark::State& state) {
  GlSides* sides = Gl();
  if (sides == nullptr) {
    state.SkipWithError(g_gl_error.c_str());
    return;
  }
  for (auto _ : state) {
    sides->ours->SubmitDrawData(sides->ours_data);
    // GL may queue commands and return early; waiting here puts the drawing itself into each
    // iteration's time.
    sides->finish();
  }
}

void BM_ImGuiImplOpenGL3(benchmark::State& state) {
  GlSides* sides = Gl();
  if (sides == nullptr) {
    state.SkipWithError(g_gl_error.c_str());
    return;
  }
  ImGui::SetCurrentContext(sides->theirs_context);
  for (auto _ : state) {
    ImGui_ImplOpenGL3_RenderDrawData(sides->theirs_data);
    sides->finish();
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto microseconds = [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); };
  tov::bench::RegisterPairs("BM_VulkanRenderer", BM_VulkanRenderer, "BM_ImGuiImplVulkan", BM_ImGuiImplVulkan, 7,
                            microseconds);
  tov::bench::RegisterPairs("BM_Gl3Renderer", BM_Gl3Renderer, "BM_ImGuiImplOpenGL3", BM_ImGuiImplOpenGL3, 7,
                            microseconds);
  // Leaving here needs no cleanup, as the sides are built only when a benchmark first runs.
  if (!tov::bench::InitializeRounds(argc, argv, 0.2)) return 1;
  tov::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Frees the devices and contexts inside main, after the last benchmark, instead of during static
  // destruction.
  g_vulkan.reset();
  g_gl.reset();

  // A side that could not start (no Vulkan device, no GL context) leaves its row
  // unmeasured rather than missing from the table.
  const struct {
    const char* metric;
    const char* ours;
    const char* base;
    const char* against;
  } pairs[] = {{"two overlays, Vulkan vs imgui_impl_vulkan", "BM_VulkanRenderer", "BM_ImGuiImplVulkan", "imgui_impl_vulkan"},
               {"two overlays, GL vs imgui_impl_opengl3", "BM_Gl3Renderer", "BM_ImGuiImplOpenGL3", "imgui_impl_opengl3"}};
  std::vector<tov::bench::Row> rows;
  for (const auto& pair : pairs) {
    // With a limit of 1.1, a baseline of 100 us allows up to 110 us.
    rows.push_back({pair.metric, reporter.Time(pair.ours), reporter.Time(pair.base), "us",
                    reporter.Ratio(pair.ours, pair.base), tov::bench::Goal::RatioAtMost(1.1, pair.against)});
  }
  return tov::bench::FinishTable(rows) ? 0 : 1;
}
