// tov_e2e_xtool: what the end-to-end tests need of X11 that xdotool cannot do.
//
//   tov_e2e_xtool close WINDOW
//       Asks the window to close the way a window manager does, with a
//       WM_DELETE_WINDOW client message. Plain Xvfb has no window manager,
//       and neither of xdotool's ways works: windowclose destroys the window
//       under its client, windowkill cuts the client's connection.
//   tov_e2e_xtool destroy WINDOW
//       Destroys the window under its client (XDestroyWindow), as some tools
//       and window managers do instead of asking it to close.
//   tov_e2e_xtool get-state WINDOW
//       Prints the atoms of the window's _NET_WM_STATE property, one a line
//       (what a client that is not mapped yet sets instead of asking).
//   tov_e2e_xtool watch-state
//       Prints one line per _NET_WM_STATE request that a client sends to the
//       root window, "state WINDOW add|remove|toggle ATOM [ATOM]", until it
//       is killed. A client asks the window manager for fullscreen this way;
//       without a window manager nothing acts on it, so the request itself is
//       what a test can observe. "ready" is printed once it listens.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* Open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "xtool: cannot open the display %s\n", name != nullptr ? name : "(unset)");
  }
  return display;
}

std::string AtomName(Display* display, long atom) {
  if (atom == 0) return {};
  char* name = XGetAtomName(display, static_cast<Atom>(atom));
  if (name == nullptr) return "?";
  std::string text(name);
  XFree(name);
  return text;
}

// A window id in decimal or 0x hex; 0 when the text is none.
unsigned long ParseWindow(const char* id_text) {
  char* end = nullptr;
  const unsigned long window = std::strtoul(id_text, &end, 0);
  if (end == id_text || *end != '\0') return 0;
  return window;
}

int GetState(const char* id_text) {
  const unsigned long window = ParseWindow(id_text);
  if (window == 0) {
    std::fprintf(stderr, "xtool: %s is not a window id\n", id_text);
    return 2;
  }
  Display* display = Open();
  if (display == nullptr) return 1;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining, &data) ==
          Success &&
      data != nullptr) {
    if (type == XA_ATOM && format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) std::printf("%s\n", AtomName(display, static_cast<long>(atoms[i])).c_str());
    }
    XFree(data);
  }
  XCloseDisplay(display);
  return 0;
}

int Close(const char* id_text) {
  const unsigned long window = ParseWindow(id_text);
  if (window == 0) {
    std::fprintf(stderr, "xtool: %s is not a window id\n", id_text);
    return 2;
  }
  Display* display = Open();
  if (display == nullptr) return 1;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

  // A window that does not list the protocol would ignore the message.
  Atom* offered = nullptr;
  int count = 0;
  bool takes_delete = false;
  if (XGetWMProtocols(display, window, &offered, &count) != 0) {
    for (int i = 0; i < count; ++i) takes_delete = takes_delete || offered[i] == delete_window;
    XFree(offered);
  }
  if (!takes_delete) {
    std::fprintf(stderr, "xtool: window 0x%lx does not take WM_DELETE_WINDOW\n", window);
    XCloseDisplay(display);
    return 1;
  }
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  if (sent == 0) {
    std::fprintf(stderr, "xtool: sending to window 0x%lx failed\n", window);
    return 1;
  }
  return 0;
}

int Destroy(const char* id_text) {
  const unsigned long window = ParseWindow(id_text);
  if (window == 0) {
    std::fprintf(stderr, "xtool: %s is not a window id\n", id_text);
    return 2;
  }
  Display* display = Open();
  if (display == nullptr) return 1;
  XDestroyWindow(display, window);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

int WatchState() {
  Display* display = Open();
  if (display == nullptr) return 1;
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  // Requests to the window manager go to the root with the substructure masks;
  // any client that selects SubstructureNotify on the root receives them too.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != state || event.xclient.format != 32) continue;
    const long action = event.xclient.data.l[0];
    const char* verb = action == 0 ? "remove" : action == 1 ? "add" : action == 2 ? "toggle" : "?";
    std::string line = "state 0x";
    char id[32];
    std::snprintf(id, sizeof id, "%lx", event.xclient.window);
    line += id;
    line += ' ';
    line += verb;
    for (int i = 1; i <= 2; ++i) {
      if (std::string name = AtomName(display, event.xclient.data.l[i]); !name.empty()) line += ' ' + name;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return Close(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "destroy") == 0) return Destroy(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "get-state") == 0) return GetState(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "watch-state") == 0) return WatchState();
  std::fprintf(stderr, "usage: %s close WINDOW | destroy WINDOW | get-state WINDOW | watch-state\n", argv[0]);
  return 2;
}
