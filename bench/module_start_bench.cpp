// The module's start and stop with SDL held by the host: Start (the SDL3 driver opens
// the window, the UI builds its GUI, console and overlays) and Stop (all of it torn down,
// the window closed), against a bare SDL window of the same kind (hidden, resizable, for
// OpenGL) made and destroyed with the same size, on the same video driver (X11 when DISPLAY is set, else offscreen). The host holds
// SDL's video subsystem all along, as a host that uses SDL itself does, so neither side
// pays for SDL's start. Goal: at most 1.1 times the bare window.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_host.h"
#include "bench_table.h"
#include "sdl3_driver.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

std::unique_ptr<tov::bench::LoadedUi> g_module;

tov::bench::LoadedUi* Module() {
  if (!g_module) {
    g_module = tov::bench::LoadedUi::Load({"ui.fullscreen=false", "ui.window_width=" + std::to_string(kWidth),
                                           "ui.window_height=" + std::to_string(kHeight)},
                                          {tov::drivers::GetSdl3DriverEntry()});
  }
  return g_module.get();
}

void BM_ModuleStartStop(benchmark::State& state) {
  tov::bench::LoadedUi* module = Module();
  if (module == nullptr) {
    state.SkipWithError("the module did not load");
    return;
  }
  for (auto _ : state) {
    if (!module->Start()) {
      state.SkipWithError("the module did not start");
      return;
    }
    module->Stop();
  }
}

void BM_BareWindowCreateDestroy(benchmark::State& state) {
  for (auto _ : state) {
    // The window the SDL3 driver asks for: hidden until shown, resizable, for GL.
    SDL_Window* window =
        SDL_CreateWindow("bare", kWidth, kHeight,
                         SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_OPENGL);
    if (window == nullptr) {
      state.SkipWithError(SDL_GetError());
      return;
    }
    SDL_DestroyWindow(window);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The host's own hold on SDL; a hint, not the environment, picks the video driver.
  const char* video = std::getenv("DISPLAY") != nullptr ? "x11" : "offscreen";
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, video);
  std::vector<tov::bench::Row> rows;
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
  } else {
    tov::bench::RegisterPairs("BM_ModuleStartStop", BM_ModuleStartStop, "BM_BareWindowCreateDestroy",
                              BM_BareWindowCreateDestroy, 9,
                              [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); });
    if (!tov::bench::InitializeRounds(argc, argv, 0.2)) return 1;
    tov::bench::TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_module.reset();
    rows.push_back({std::string("module start/stop with SDL held, ") + video, reporter.Time("BM_ModuleStartStop"),
                    reporter.Time("BM_BareWindowCreateDestroy"), "us",
                    reporter.Ratio("BM_ModuleStartStop", "BM_BareWindowCreateDestroy"),
                    tov::bench::Goal::RatioAtMost(1.1, "bare SDL window create/destroy")});
    SDL_Quit();
  }
  return tov::bench::FinishTable(rows) ? 0 : 1;
}
