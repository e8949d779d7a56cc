// The baseline of the demo host's CPU and memory: a bare SDL window with an OpenGL
// context that clears itself at 60 Hz and presents, nothing else (no module, no
// picture, no overlays). bench/demo_cpu.sh runs it beside tovhost and compares the
// process CPU time and memory of the two.
//
//   bare_gl_window [--seconds S] [--width W] [--height H] [--no-depth]
//
// It says "first frame presented" on stderr once its first frame is swapped, as the demo
// host's log does, so that the time from start to the first frame can be measured.
//
// --no-depth asks for a framebuffer without depth and stencil buffer, as the demo's
// own is made where it can be; the baseline a third party runs is SDL's default.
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
  bool no_depth = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-depth") == 0) {
      no_depth = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--width") == 0) width = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--height") == 0) height = std::atoi(argv[++i]);
  }
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
    return 1;
  }
  if (no_depth) {
    // As the demo asks for it: through the attribute path, which picks the
    // framebuffer configuration by these sizes (SDL's default context on X11
    // takes the window's visual, depth buffer included).
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  }
  SDL_Window* window = SDL_CreateWindow("bare", width, height, SDL_WINDOW_OPENGL);
  SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) {
    std::fprintf(stderr, "window or GL context: %s\n", SDL_GetError());
    return 1;
  }
  int depth_bits = -1;
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth_bits);
  std::printf("bare_gl_window: %dx%d, depth buffer of %d bits\n", width, height, depth_bits);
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
    if (frame == 0) {
      std::fprintf(stderr, "first frame presented\n");
      std::fflush(stderr);
    }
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
