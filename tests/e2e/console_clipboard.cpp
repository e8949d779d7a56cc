// tov_e2e_clipboard: prints the text on the X clipboard (the CLIPBOARD selection, as
// UTF8_STRING), as any other program pasting would get it, and nothing else.
//
//   tov_e2e_clipboard [TIMEOUT_MS]
//   tov_e2e_clipboard take
//
// Exit status 0 with the text on stdout (empty when the owner answered with nothing),
// 1 when nobody owns the clipboard or the owner did not answer in time (default 3000 ms).
// "take" takes the clipboard from its owner and leaves it owned by nobody (its window
// goes with it), so a test can tell each copy that follows from the one before, even of
// the same text.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const bool take = argc > 1 && std::string(argv[1]) == "take";
  const long timeout_ms = argc > 1 && !take ? std::strtol(argv[1], nullptr, 10) : 3000;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "clipboard: cannot open the display\n");
    return 1;
  }
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  if (take) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    const bool taken = XGetSelectionOwner(display, clipboard) == window;
    XCloseDisplay(display);  // the window goes, and with it the ownership
    if (!taken) std::fprintf(stderr, "clipboard: the clipboard could not be taken\n");
    return taken ? 0 : 1;
  }
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "TOV_E2E_CLIPBOARD", False);
  if (XGetSelectionOwner(display, clipboard) == None) {
    std::fprintf(stderr, "clipboard: nobody owns the clipboard\n");
    return 1;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
  XFlush(display);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != SelectionNotify || event.xselection.requestor != window) continue;
      if (event.xselection.property == None) {
        std::fprintf(stderr, "clipboard: the owner refused the request\n");
        return 1;
      }
      std::string text;
      long offset = 0;
      for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, offset, 65536, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) != Success) {
          std::fprintf(stderr, "clipboard: the answer cannot be read\n");
          return 1;
        }
        if (type == XInternAtom(display, "INCR", False)) {
          std::fprintf(stderr, "clipboard: incremental answers are not supported\n");
          return 1;
        }
        if (data != nullptr) {
          text.append(reinterpret_cast<const char*>(data), count * static_cast<unsigned long>(format / 8));
          XFree(data);
        }
        if (after == 0) break;
        offset += static_cast<long>(count * static_cast<unsigned long>(format / 8) / 4);
      }
      std::fwrite(text.data(), 1, text.size(), stdout);
      XCloseDisplay(display);
      return 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  std::fprintf(stderr, "clipboard: no answer within %ld ms\n", timeout_ms);
  return 1;
}
