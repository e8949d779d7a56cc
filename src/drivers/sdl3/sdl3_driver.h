// The SDL3 UI driver "sdl3": a real window with its input, native message
// boxes and file dialogs, and the clipboard. A host lists the entry below in
// its driver table (tov::host::HostOptions::drivers); selecting "sdl3" by name
// (the setting ui.driver) creates the driver.
//
// What a host needs to know:
// - Creating the driver initialises SDL's video subsystem on the calling
//   thread, which becomes the UI thread. It fails with Unavailable
//   "SDL video: <SDL's reason>" when there is no usable video driver (no
//   DISPLAY, or SDL_VIDEO_DRIVER names one that cannot work here).
// - The window is OpenGL-capable, or Vulkan-capable when the graphics system's
//   driver name is "vulkan" at Start. QueryWindow gives its SDL_Window* (and on
//   X11 the Display* and the window number); any thread may ask.
// - A Vulkan window has SDL's Vulkan loader loaded: make the VkInstance with the
//   extensions SDL_Vulkan_GetInstanceExtensions lists (add your own as needed)
//   and the surface with SDL_Vulkan_CreateSurface(
//   static_cast<SDL_Window*>(handle.native_window), instance, nullptr, &surface),
//   on any thread while the window is open; destroy it
//   (SDL_Vulkan_DestroySurface) before the UI stops, which closes the window.
//   On X11, vkCreateXlibSurfaceKHR with the handle's Display* and window number
//   works too. The swapchain's size is SDL_GetWindowSizeInPixels, or the size
//   the resize handler reports.
// - A close request and SDL's quit event (SIGINT, SIGTERM) reach the host's
//   close handler. When the connection to the X server is lost, the driver
//   logs it and ends the process at once with exit code 1.
// - The driver takes SDL's X11 event hook and installs an X error handler once
//   per process, chained to the one found then: a host must not set its own
//   event hook while the driver has a window.
//
// Everything else it decides (sizes, fullscreen, pointer modes, key codes,
// native dialogs, lists, X errors) is in docs/sdl3-driver.md.
#pragma once

#include <cstddef>

#include "tov/base/drivers.h"

namespace tov::drivers {

/// Whether `driver`, an SDL3 UI driver, holds a wake-up that no pump has taken
/// yet. For tests, which cannot see the wake-up itself. Threads: any.
bool Sdl3WakePending(const IDriver& driver);

/// How many game controllers `driver`, an SDL3 UI driver, has open now. For tests.
std::size_t Sdl3OpenPadCount(const IDriver& driver);

/// The driver table row of the SDL3 UI driver: type UI, name "sdl3".
/// Threads: any.
const DriverEntry& GetSdl3DriverEntry();

}  // namespace tov::drivers
