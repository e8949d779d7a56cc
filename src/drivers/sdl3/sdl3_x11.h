// What the SDL3 driver needs of X11 beyond SDL: noticing that someone else
// destroyed the driver's window, keeping X errors that are nobody's fault
// from ending the process, and ending it cleanly when the X server is gone.
//
// Some tools and window managers destroy a client's window outright
// (XDestroyWindow) instead of asking it to close. SDL does not report that,
// and every later request on the window (SDL's own, the presenter's OpenGL
// calls, SDL_DestroyWindow at the end) fails with an X error. Xlib's default
// error handler prints the error and calls exit() from whichever thread made
// the request, which runs static destructors while other threads still run.
//
// A watch therefore does two things for one X11 window:
// - it notices the DestroyNotify event of the window (through SDL's X11
//   event hook, on the thread that pumps SDL's events), and
// - the driver's X error handler ignores the errors whose resource is a
//   watched window, and takes BadWindow or BadDrawable on it as proof that
//   the window is gone (an error can be read, on any thread, before the
//   event is pumped).
//
// The same handler keeps BadWindow and BadDrawable about a window of another
// client (a window manager's frame that went away while SDL asked where it
// is, as it does on every ConfigureNotify) from ending the process: such a
// window comes and goes as its owner likes, so a request on it may always
// fail. When the handler before ours is Xlib's own (print and exit), the
// error is recorded and written to the log at the next pump instead; a
// handler a host installed still hears of it. Every other error goes to the
// handler that was installed before ours, unchanged.
//
// The X error handler and the X IO error handler are process-wide, and
// other libraries install theirs before and after us: both are installed
// once per process (when the first driver starts on X11), and the handlers
// found then are the only ones chained to. Installing again would take a
// later library's handler, which chains to ours, for the one before ours,
// and an error would go round the two for ever. A host that replaces ours
// without chaining to it takes the errors of a vanished window on itself.
//
// When the connection to the X server breaks (the server ended or was
// killed), Xlib calls the IO error handler on whichever thread noticed.
// Xlib's own handler prints a line and calls exit(), and so does Xlib when a
// handler returns (unless XSetIOErrorExitHandler, libX11 1.7 and later, set
// another exit for that display). exit() runs the static destructors on that
// thread (a presenter's, inside a GL call): the UI module's shuts SDL down,
// which waits for Xlib locks that the UI thread holds inside Xlib, and the
// process hangs. Going on instead would leave SDL and the GL driver calling
// into a connection that is gone, on two threads. So the driver's IO error
// handler never returns: it gives a handler a host installed before it its
// turn, writes "the connection to the X server <name> was lost, ending the
// process" at error level to the log, and ends the process at once with
// kX11ConnectionLostExitCode (std::_Exit: nothing more runs that could wait
// for the connection). A second thread that finds the connection gone
// meanwhile waits for that end.
//
// libX11 is reached through the copy SDL already loaded (dlopen with
// RTLD_NOLOAD), so the driver has no link-time dependency on X11 and does
// nothing when another video driver is in use. SDL has one X11 event hook
// per process (SDL_SetX11EventHook); the driver takes it, so a host must not
// set its own while an SDL3 driver has a window.
#pragma once

#include <cstdint>

namespace tov::drivers::sdl3 {

/// Watches one X11 window for being destroyed under its owner.
class X11WindowWatch {
 public:
  X11WindowWatch() = default;
  ~X11WindowWatch() { Stop(); }
  X11WindowWatch(const X11WindowWatch&) = delete;
  X11WindowWatch& operator=(const X11WindowWatch&) = delete;

  /// Starts watching the X11 window number `xwindow` (ending a watch already
  /// running). False, and nothing watched, when `xwindow` is 0 or libX11 is
  /// not loaded in the process.
  bool Watch(std::uint64_t xwindow);
  /// Whether the watched window was destroyed by someone else.
  bool Vanished() const;
  /// Ends the watch. A window that vanished stays known to the error
  /// handler, so the errors its closing still causes are ignored as well
  /// (X11 window numbers are not handed out again by the same client).
  void Stop();

 private:
  int slot_ = -1;
};

/// A function of the libX11 that SDL loaded into the process, or null when
/// none is loaded (another video driver runs) or it lacks `name`. The driver's
/// one way to libX11: the first libX11 found stays loaded for good, because
/// SDL unloads its copy when its video subsystem quits and one loaded afresh
/// would have forgotten the driver's handlers. Threads: any.
void* X11Function(const char* name);

/// Installs the driver's X error and X IO error handlers, once per process
/// (a watch does too). False when libX11 is not loaded in the process.
bool InstallX11Handlers();

/// The process's exit code when the connection to the X server is lost.
inline constexpr int kX11ConnectionLostExitCode = 1;

/// Writes to the log, under the driver's category at warn, the X errors about
/// other clients' windows that the error handler ignored since the last call
/// (a few at most; the rest are counted). Threads: the UI thread.
void LogIgnoredXErrors();

}  // namespace tov::drivers::sdl3
