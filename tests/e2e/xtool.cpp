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
//   tov_e2e_xtool bind-keys TEXT
//       Gives every character of the UTF-8 TEXT that no key of the keyboard
//       map produces a spare keycode of its own (two, plain and shifted, when
//       there are fewer spare keycodes than characters), and leaves it bound. xdotool
//       types such a character by binding it to a scratch keycode just for
//       the press and unbinding it right after; a client reads the new map
//       only when it gets to the map's change notice, and one that gets there
//       after the unbinding (a busy machine, a UI thread in the middle of a
//       frame) reads the key press as no character at all. With the characters
//       bound beforehand xdotool finds them in the map and changes nothing
//       while it types. Prints how many keycodes it bound.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The code points of UTF-8 text; false when it is not valid UTF-8.
bool DecodeUtf8(const char* text, std::vector<unsigned long>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    unsigned long cp = *p;
    int extra = 0;
    if (cp >= 0xF0 && cp <= 0xF4) {
      cp &= 0x07;
      extra = 3;
    } else if (cp >= 0xE0) {
      cp &= 0x0F;
      extra = 2;
    } else if (cp >= 0xC2 && cp < 0xE0) {
      cp &= 0x1F;
      extra = 1;
    } else if (cp >= 0x80) {
      return false;
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (*p & 0x3F);
    }
    out.push_back(cp);
  }
  return true;
}

// The keysym xdotool looks for when it types the code point: Latin-1 keysyms
// are the code points themselves, everything above is a Unicode keysym.
KeySym KeysymOf(unsigned long cp) { return cp < 0x100 ? cp : (cp | 0x01000000UL); }

int BindKeys(const char* text) {
  std::vector<unsigned long> points;
  if (!DecodeUtf8(text, points)) {
    std::fprintf(stderr, "xtool: the text to bind is not valid UTF-8\n");
    return 2;
  }
  Display* display = Open();
  if (display == nullptr) return 1;
  int low = 0, high = 0;
  XDisplayKeycodes(display, &low, &high);

  // What every keycode produces in any group and level, as xdotool reads the map.
  auto produced = [&](KeySym wanted) {
    for (int code = low; code <= high; ++code) {
      for (int group = 0; group < 4; ++group) {
        for (int level = 0; level < 4; ++level) {
          if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), group, level) == wanted) return true;
        }
      }
    }
    return false;
  };
  // Spare keycodes produce nothing in the core map; xdotool takes its scratch
  // keycode from the same ones, lowest first, so these are taken from the top.
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per_code);
  std::vector<int> spare;
  for (int code = high; code >= low && map != nullptr; --code) {
    bool empty = true;
    for (int i = 0; i < per_code; ++i) empty = empty && map[(code - low) * per_code + i] == NoSymbol;
    if (empty) spare.push_back(code);
  }
  if (map != nullptr) XFree(map);

  std::vector<KeySym> wanted;
  for (const unsigned long cp : points) {
    // Control characters are typed as the keys of their own (Return, Tab).
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
    const KeySym sym = KeysymOf(cp);
    bool done = false;
    for (const KeySym b : wanted) done = done || b == sym;
    if (!done && !produced(sym)) wanted.push_back(sym);
  }
  // One character a keycode while there are keycodes enough; a longer text (every script
  // at once) puts the rest on the shifted level of those keycodes, which xdotool types
  // with Shift held.
  const std::size_t per_key = wanted.size() <= spare.size() ? 1 : 2;
  int status = 0;
  if (wanted.size() > spare.size() * per_key) {
    std::fprintf(stderr, "xtool: no spare keycode is left for %zu of the characters\n",
                 wanted.size() - spare.size() * per_key);
    status = 1;
  }
  std::vector<KeySym> bound;
  for (std::size_t k = 0; status == 0 && k * per_key < wanted.size(); ++k) {
    KeySym list[2] = {wanted[k * per_key], NoSymbol};
    if (per_key == 2 && k * 2 + 1 < wanted.size()) list[1] = wanted[k * 2 + 1];
    XChangeKeyboardMapping(display, spare[k], static_cast<int>(per_key), list, 1);
    for (std::size_t i = 0; i < per_key; ++i) {
      if (list[i] != NoSymbol) bound.push_back(list[i]);
    }
  }
  XSync(display, False);
  XCloseDisplay(display);
  if (status == 0) std::printf("%zu\n", bound.size());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return Close(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "destroy") == 0) return Destroy(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "get-state") == 0) return GetState(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "watch-state") == 0) return WatchState();
  if (argc == 3 && std::strcmp(argv[1], "bind-keys") == 0) return BindKeys(argv[2]);
  std::fprintf(stderr, "usage: %s close WINDOW | destroy WINDOW | get-state WINDOW | watch-state | bind-keys TEXT\n",
               argv[0]);
  return 2;
}
