// The physical floor under daylimit's footprint: the least any X program can
// do to show a line that changes every second. One undecorated 384x34
// window drawn with Xlib alone, its text ("0:00:05", the seconds since the
// start) redrawn once a second in the server's core "fixed" font.
//
// No toolkit, no font rendering of its own, no C++ library calls: what is
// left is the C library, libX11 and the X connection.
//
// Usage: floor_xlib [TOP]   (the window's top edge; 131 + 100 by default)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kLeft = 416;
constexpr int kTop = 131 + 100;
constexpr unsigned kWidth = 384;
constexpr unsigned kHeight = 34;

long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void Draw(Display* display, Window window, GC gc, long long seconds) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                                   seconds % 60);
  XClearWindow(display, window);
  XDrawString(display, window, gc, 4, 20, text, length);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "floor_xlib: cannot open the display\n");
    return 1;
  }
  const int top = argc > 1 ? std::atoi(argv[1]) : kTop;
  const int screen = DefaultScreen(display);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(display, screen);
  attributes.event_mask = ExposureMask;
  const Window window =
      XCreateWindow(display, RootWindow(display, screen), kLeft, top, kWidth, kHeight, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XStoreName(display, window, "floor_xlib");
  // So that the window can be found by its process, as a toolkit's can.
  const long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSizeHints hints{};
  hints.flags = PPosition | PSize | PMinSize | PMaxSize;
  hints.x = kLeft;
  hints.y = top;
  hints.width = hints.min_width = hints.max_width = kWidth;
  hints.height = hints.min_height = hints.max_height = kHeight;
  XSetWMNormalHints(display, window, &hints);

  const GC gc = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, gc, 0xFF0000);
  if (XFontStruct* font = XLoadQueryFont(display, "fixed")) XSetFont(display, gc, font->fid);
  XMapWindow(display, window);
  XFlush(display);

  const long long started = MonotonicMs();
  long long seconds = 0;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose && event.xexpose.count == 0) Draw(display, window, gc, seconds);
    }
    // Sleeps until the next whole second since the start, or an event.
    const long long wait = started + (seconds + 1) * 1000 - MonotonicMs();
    if (wait > 0 && poll(&connection, 1, static_cast<int>(wait)) != 0) continue;
    seconds = (MonotonicMs() - started) / 1000;
    Draw(display, window, gc, seconds);
  }
}
