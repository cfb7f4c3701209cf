/* Asks a top-level window to close as a window manager would (WM_DELETE_WINDOW), for tests under Xvfb.
 *
 * Usage: send_close TITLE [TIMEOUT_MS]   sends the request to every window titled TITLE
 *        send_close --count TITLE        prints how many mapped windows carry TITLE
 * Exit status: 0 when at least one window got the request (or with --count), 1 when none was found in time,
 * 2 on a usage or display error. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { max_found = 64, max_depth = 8 };

struct found {
  Window windows[max_found];
  int count;
};

static Atom utf8_string, net_wm_name;

/* The window's title as UTF-8: _NET_WM_NAME when set, else WM_NAME. Free with XFree. */
static char* title_of(Display* display, Window window) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8_string, &type, &format, &items, &after,
                         &data) == Success &&
      data != NULL && type == utf8_string)
    return (char*)data;
  if (data != NULL) XFree(data);
  char* name = NULL;
  if (XFetchName(display, window, &name) && name != NULL) return name;
  return NULL;
}

static int is_viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

/* Without a window manager the toolkit's windows sit right under the root; a reparenting one would add a frame,
 * so the walk goes a few levels down. */
static void find_titled(Display* display, Window window, const char* title, int depth, struct found* out) {
  char* name = title_of(display, window);
  if (name != NULL) {
    if (strcmp(name, title) == 0 && is_viewable(display, window) && out->count < max_found)
      out->windows[out->count++] = window;
    XFree(name);
  }
  if (depth >= max_depth) return;
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; i++) find_titled(display, children[i], title, depth + 1, out);
  if (children != NULL) XFree(children);
}

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0; /* a window may vanish while we walk the tree */
}

static long now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int main(int argc, char** argv) {
  int count_only = argc >= 2 && strcmp(argv[1], "--count") == 0;
  const char* title = argc >= 2 + count_only ? argv[1 + count_only] : NULL;
  if (title == NULL) {
    fprintf(stderr, "usage: send_close TITLE [TIMEOUT_MS] | send_close --count TITLE\n");
    return 2;
  }
  long timeout = !count_only && argc >= 3 ? strtol(argv[2], NULL, 10) : 0;
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "send_close: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  utf8_string = XInternAtom(display, "UTF8_STRING", False);
  net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

  struct found found = {{0}, 0};
  long deadline = now_ms() + timeout;
  for (;;) {
    found.count = 0;
    find_titled(display, DefaultRootWindow(display), title, 0, &found);
    if (count_only) {
      printf("%d\n", found.count);
      XCloseDisplay(display);
      return 0;
    }
    if (found.count > 0 || now_ms() >= deadline) break;
    struct timespec pause = {0, 50 * 1000000L};
    nanosleep(&pause, NULL);
  }
  for (int i = 0; i < found.count; i++) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = found.windows[i];
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)delete_window;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, found.windows[i], False, NoEventMask, &event);
  }
  XSync(display, False);
  XCloseDisplay(display);
  if (found.count == 0) {
    fprintf(stderr, "send_close: no window titled \"%s\"\n", title);
    return 1;
  }
  return 0;
}
