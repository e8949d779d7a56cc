// The SDL3 UI driver's displays and fullscreen modes: lookups by index and
// the two lists. SDL's display functions belong to the UI thread, so other
// threads read the copy the UI thread keeps in `view_`.
#include <algorithm>
#include <cmath>

#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_video.h>

#include "sdl3_driver_impl.h"
#include "sdl3_format.h"

namespace tov::drivers::sdl3 {
namespace {

// The displays SDL knows, in its order; empty when there are none.
std::vector<SDL_DisplayID> Displays() {
  int count = 0;
  SDL_DisplayID* ids = SDL_GetDisplays(&count);
  std::vector<SDL_DisplayID> displays;
  if (ids != nullptr) {
    // SDL hands over one allocated array that the caller must free; copying the ids first lets
    // every caller work with a plain vector. The clamp keeps a negative count from forming a
    // reversed range.
    displays.assign(ids, ids + std::max(0, count));
    SDL_free(ids);
  }
  return displays;
}

// Converts window coordinates to pixels, rounded to nearest: 1280 at density 1.5 gives 1920. A
// density of zero or less counts as 1, so the size passes through unchanged.
std::int32_t PixelsOf(int size, float density) {
  return static_cast<std::int32_t>(std::lround(static_cast<double>(size) * (density > 0.0f ? density : 1.0f)));
}

}  // namespace

// An index out of range picks the nearest end: with two displays, -1 gives the first and 5 the
// second. 0 is never a valid SDL display id, so it stands for no display, and OpenWindow refuses
// it.
SDL_DisplayID Sdl3Driver::DisplayAt(std::int32_t index) const {
  const std::vector<SDL_DisplayID> displays = Displays();
  if (displays.empty()) return 0;
  const std::int32_t last = static_cast<std::int32_t>(displays.size()) - 1;
  return displays[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

std::vector<std::string> Sdl3Driver::ComputeListA() const {
  std::vector<std::string> lines;
  const std::vector<SDL_DisplayID> displays = Displays();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const char* name = SDL_GetDisplayName(displays[i]);
    std::int32_t width = 0;
    std::int32_t height = 0;
    float hertz = 0.0f;
    if (const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(displays[i])) {
      width = PixelsOf(mode->w, mode->pixel_density);
      height = PixelsOf(mode->h, mode->pixel_density);
      hertz = mode->refresh_rate;
    }
    // A display without a name or desktop mode still gets its line, with an empty name or zeros,
    // so a line's position stays the index DisplayAt takes.
    lines.push_back(FormatDisplayLine(static_cast<int>(i), name != nullptr ? name : "", width, height, hertz));
  }
  return lines;
}

std::vector<std::string> Sdl3Driver::ComputeListB() const {
  std::vector<std::string> lines;
  // The list follows the window's display, so it can change when a window opens or closes;
  // OpenWindow and CloseWindow therefore end with RefreshDisplays.
  const SDL_DisplayID display = window_ != nullptr ? SDL_GetDisplayForWindow(window_) : SDL_GetPrimaryDisplay();
  if (display == 0) return lines;
  int count = 0;
  SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(display, &count);
  if (modes == nullptr) return lines;
  for (int i = 0; i < count; ++i) {
    const SDL_DisplayMode& mode = *modes[i];
    std::string text = FormatModeText(PixelsOf(mode.w, mode.pixel_density), PixelsOf(mode.h, mode.pixel_density),
                                      mode.refresh_rate);
    // A pixel size can come in several densities or formats; list it once.
    if (std::find(lines.begin(), lines.end(), text) == lines.end()) lines.push_back(std::move(text));
  }
  // This one call frees the pointer array and the modes it points to; the lines hold their own
  // text.
  SDL_free(modes);
  return lines;
}

void Sdl3Driver::RefreshDisplays() {
  // Both lists are built before locking, so readers on other threads never wait for SDL's queries
  // and see the count and lists change together.
  std::vector<std::string> list_a = ComputeListA();
  std::vector<std::string> list_b = ComputeListB();
  std::lock_guard lock(shared_mutex_);
  view_.display_count = static_cast<int>(list_a.size());
  view_.list_a = std::move(list_a);
  view_.list_b = std::move(list_b);
}

bool Sdl3Driver::HasDisplay() const {
  if (video_held_ && OnUiThread()) return !Displays().empty();
  std::lock_guard lock(shared_mutex_);
  return video_held_ && view_.display_count > 0;
}

std::vector<std::string> Sdl3Driver::ListA() const {
  // After Shutdown the UI thread reads the copy too, because the driver no longer holds SDL's
  // video subsystem.
  if (video_held_ && OnUiThread()) return ComputeListA();
  std::lock_guard lock(shared_mutex_);
  return view_.list_a;
}

std::vector<std::string> Sdl3Driver::ListB() const {
  if (video_held_ && OnUiThread()) return ComputeListB();
  std::lock_guard lock(shared_mutex_);
  return view_.list_b;
}

}  // namespace tov::drivers::sdl3
