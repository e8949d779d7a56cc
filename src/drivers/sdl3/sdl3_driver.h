// The SDL3 UI driver "sdl3": a real window with its input, native message
// boxes and file dialogs, and the clipboard. A host lists the entry below in
// its driver table; selection by name creates the driver.
//
// What the driver does where the UI driver contract leaves it open:
//
// Creation and threads
//   Creating the driver initialises SDL's video subsystem on the calling
//   thread, which becomes the UI thread (the thread that pumps events; each
//   PumpEvents call re-confirms it). It fails with Unavailable
//   "SDL video: <SDL's reason>" when there is no usable video driver (no
//   DISPLAY, or SDL_VIDEO_DRIVER names one that cannot work here). SDL counts
//   subsystem users, so two drivers in one process each hold one reference
//   and Shutdown (or destruction) releases only its own. Only one driver of a
//   process should have a window at a time: SDL has one event queue, and a
//   driver drops the events of windows it does not own.
//
// The window
//   OpenWindow makes a resizable, high-pixel-density window, created hidden,
//   configured (minimum size, kept shape, fullscreen mode, display) and then
//   shown. It is made OpenGL-capable (SDL_WINDOW_OPENGL), because the
//   presenter renders into it with OpenGL or OpenGL ES; when the request says
//   the title renders with Vulkan it is made Vulkan-capable instead. Sizes in
//   requests are pixels; where a window coordinate is not a pixel (pixel
//   density above 1) they are converted. Every size asked for (at open, on
//   resize, and the minimum size, which SDL grows the window to) is fitted
//   to the display's desktop size, and never exceeds kMaxWindowSide (16384)
//   pixels a side; a fitted request is logged at warn under the category
//   "sdl3". (X11 keeps only 16 bits of a size, and a software renderer
//   holds the whole window in memory.) The display index is clamped to the
//   displays present. Fullscreen is the borderless desktop kind unless
//   exclusive is asked for; exclusive fullscreen uses the display mode
//   closest to mode_width x mode_height on the chosen display, or the
//   desktop's mode when the mode size is 0 (or no mode is large enough).
//   Leaving fullscreen, or being windowed on another display than the one
//   asked for, centres the window on the display asked for.
//   Text input is on while the window is open (characters arrive as Char
//   events, as they do on the platform the key codes come from), for the
//   title as much as for the GUI: SetTextInput(true) makes sure it is on,
//   SetTextInput(false) only ends a pending IME composition, so closing a
//   GUI text field does not cut the title off from typed text.
//   WindowCommand toggles between maximised and restored (a minimised window
//   is restored); it does nothing while the window is fullscreen.
//   Pointer modes (SetWindowPointerMode): 0 normal (the cursor's visibility
//   is left to SetCursorVisible); 1 hidden; 2 confined: the mouse is grabbed
//   inside the window and hidden; 3 relative: SDL's relative mouse mode,
//   hidden and confined, motion events carry dx/dy; other values act as 0.
//   Closing the window gives the pointer and the cursor back.
//   QueryWindow gives the SDL_Window*, and on X11 the Display* and the X11
//   window number, the size in pixels, the content scale and the driver name
//   "sdl3". It answers from a copy kept by the UI thread, so any thread may
//   ask.
//
// Events (PumpEvents)
//   PumpEvents waits up to wait_ms for the first event (SDL_WaitEventTimeout;
//   not at all when events are already queued or a Wake arrived meanwhile),
//   then takes every event SDL has and delivers the translations (see
//   sdl3_translate.h) synchronously, in order. A close request of the window
//   and SDL's quit event (also raised by SIGINT/SIGTERM) are delivered as one
//   CloseRequested window event per pump, and the pump returns false. So is
//   a window that someone else destroyed (XDestroyWindow, as some tools and
//   window managers do; see sdl3_x11.h): it is reported once, the X errors
//   that requests on it cause are ignored instead of ending the process, and
//   the window operations leave it alone until CloseWindow. A
//   Resized window event is delivered only when the pixel size differs from
//   the size last reported, because SDL reports one resize as two events.
//   Wake raises one wake-up that a waiting pump notices at once; further
//   wakes are folded into it until a pump takes it. Under the X11, offscreen
//   and dummy video drivers the pump waits on the driver's own signal (and
//   the X connection), which Wake and every event another thread queues in
//   SDL raise, and a wait that only a wake ended skips the video driver's
//   pump (sdl3_wait.h); under the others Wake pushes one user event
//   (SDL_PushEvent is thread-safe) into SDL's wait. A signal that
//   interrupts the driver's own wait makes it pump SDL, as SDL's own wait
//   does, so SDL's quit event for SIGINT or SIGTERM (when SDL's handlers
//   catch them) ends the pump at once; any other signal neither ends the
//   wait early nor makes it longer than wait_ms.
//
// X11
//   An X error about a window of another client (BadWindow or BadDrawable,
//   say on a window manager's frame that went away) does not end the
//   process: it is logged at warn under "sdl3" by the next pump (or, when
//   the host installed an X error handler before the driver, handed to
//   it). When the connection to the X server is lost, the driver logs
//   "the connection to the X server <name> was lost, ending the process"
//   at error and ends the process at once with exit code 1
//   (kX11ConnectionLostExitCode), rather than through Xlib's exit(), whose
//   static destructors would wait for Xlib locks that a pumping UI thread
//   holds. Both handlers are installed once per process; see sdl3_x11.h.
//
// Key codes
//   Windows virtual-key codes by physical key position (scancodes), so the
//   console's grave-accent key is 0xC0 on every layout. Shift, Ctrl and Alt
//   are sent as the generic codes 0x10, 0x11, 0x12 for either side, never as
//   the side-specific 0xA0..0xA5: the generic codes are what the GUI maps to
//   keys and what chords name, and they still count as modifiers. The
//   generic code goes down with the first of the two keys and up with the
//   last. Auto-repeat key-downs are not delivered. The keypad follows
//   Num Lock. The modifier byte is 1 Shift, 2 Ctrl, 4 Alt.
//
// Native dialogs
//   ShowMessageBox: severity 0 information, 1 warning, 2 error (others:
//   information); the buttons left to right, Return picks the first, Escape
//   the last; no buttons means one "OK". The result is the index of the
//   button pressed, -1 when the box was closed without one. Failures are
//   Unavailable "SDL message box: <SDL's reason>".
//   ShowFileDialog: SDL's dialogs answer through a callback, possibly on
//   another thread; this call waits for it. On the UI thread it keeps SDL's
//   event loop running while it waits (the portal dialog needs it, and the
//   window stays responsive to the window system); the events it takes in
//   the meantime are kept and delivered, in order, by the next PumpEvents.
//   Cancelling gives an empty path list. Failures are Unavailable
//   "SDL file dialog: <SDL's reason>". The filter index is -1 when the
//   platform does not say.
//   Both dialogs are meant to be started on the UI thread. Called on another
//   thread while the window is open, they are handed to the UI thread, which
//   runs them at its next pump (it keeps pumping while a file dialog is
//   open, but a message box holds it until answered), and the caller waits;
//   if the window closes first, the call fails with Unavailable. With no
//   window open they run on the calling thread.
//
// Lists
//   ListA: the displays, "index: name WxH@Hz" with the desktop mode in
//   pixels. ListB: the fullscreen modes ("WxH@Hz", largest first, each
//   pixel size and rate once) of the display the window is on, or of the
//   primary display when no window is open. "@Hz" is left out when the rate
//   is unknown. Other threads get the lists as the UI thread last saw them
//   (refreshed when the window opens or closes and on display changes).
//
// Clipboard: SDL's clipboard text, both ways (UI thread).
#pragma once

#include <cstddef>

#include "tov/base/drivers.h"

namespace tov::drivers {

/// Whether `driver`, an SDL3 UI driver, holds a wake-up that no pump has taken
/// yet. For tests, which cannot see the wake-up itself.
bool Sdl3WakePending(const IDriver& driver);

/// How many game controllers `driver`, an SDL3 UI driver, has open now. For tests.
std::size_t Sdl3OpenPadCount(const IDriver& driver);

/// The driver table row of the SDL3 UI driver: type UI, name "sdl3".
const DriverEntry& GetSdl3DriverEntry();

}  // namespace tov::drivers
