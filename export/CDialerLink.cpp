#include "export/CDialerLink.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <mutex>

namespace {

// Xlib's default error handler ends the process; a window that vanishes
// while we look at it must only make the search fail.
int g_errors = 0;
std::mutex g_xlibErrors;

int CountError(Display*, XErrorEvent*)
{
    ++g_errors;
    return 0;
}

bool TitleIs(Display* display, Window window, const char* title, Atom netWmName, Atom utf8)
{
    bool same = false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        same = type == utf8 && format == 8 && std::strlen(title) == count && std::memcmp(data, title, count) == 0;
        XFree(data);
        if (same)
            return true;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        same = std::strcmp(name, title) == 0;
        XFree(name);
    }
    return same;
}

// Top-level windows are the children of the root; under a window manager
// the program's own window sits one or two levels down in a frame.
Window Find(Display* display, Window parent, const char* title, Atom netWmName, Atom utf8, int depth)
{
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (TitleIs(display, children[i], title, netWmName, utf8))
            found = children[i];
    }
    for (unsigned int i = 0; i < count && !found && depth < 2; ++i)
        found = Find(display, children[i], title, netWmName, utf8, depth + 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace

bool CDialerLink::Post(const char* title)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    std::lock_guard<std::mutex> lock(g_xlibErrors);
    g_errors = 0;
    XErrorHandler previous = XSetErrorHandler(CountError);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Window window = Find(display, DefaultRootWindow(display), title, netWmName, utf8, 0);
    bool posted = false;
    if (window) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, kMessageAtom, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = kMessage;
        event.xclient.data.l[1] = kWParam;
        event.xclient.data.l[2] = kLParam;
        g_errors = 0; // a window that vanished during the search does not matter now
        const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False); // errors of the send arrive here; the dialer is not waited for
        posted = sent != 0 && g_errors == 0;
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return posted;
}
