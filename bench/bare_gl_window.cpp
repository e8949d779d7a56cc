// The baseline of the demo host's CPU and memory: a bare SDL window with an OpenGL
// context that clears itself at 60 Hz and presents, nothing else (no module, no
// picture, no overlays). bench/demo_cpu.sh runs it beside tovhost and compares the
// process CPU time and memory of the two.
//
//   bare_gl_window [--seconds S] [--width W] [--height H]
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using GlClearColor = void (*)(float, float, float, float);
using GlClear = void (*)(unsigned int);
constexpr unsigned int kColorBufferBit = 0x00004000;

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10.0;
  int width = 1280;
  int height = 720;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--width") == 0) width = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--height") == 0) height = std::atoi(argv[i + 1]);
  }
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("bare", width, height, SDL_WINDOW_OPENGL);
  SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) {
    std::fprintf(stderr, "window or GL context: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetSwapInterval(1);
  auto clear_color = reinterpret_cast<GlClearColor>(SDL_GL_GetProcAddress("glClearColor"));
  auto clear = reinterpret_cast<GlClear>(SDL_GL_GetProcAddress("glClear"));
  if (clear_color == nullptr || clear == nullptr) return 1;

  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / 60);
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto next = Clock::now();
  bool running = true;
  for (int frame = 0; running && Clock::now() < end; ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_EVENT_QUIT) running = false;
    }
    const float shade = static_cast<float>(frame % 120) / 240.0f;
    clear_color(shade, 0.1f, 0.2f, 1.0f);
    clear(kColorBufferBit);
    SDL_GL_SwapWindow(window);
    // Where the swap does not wait for the display (Xvfb), a timer paces the frames.
    next += interval;
    if (next < Clock::now()) next = Clock::now();
    std::this_thread::sleep_until(next);
  }
  SDL_GL_DestroyContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
