// A stand-in for the dialer's window: a top-level window titled as given
// (default "Dialer"). Prints "mapped" once the window is mapped, then the
// first client message as "ATOM 0xNUMBER P1 P2", and ends.
#include <X11/Xlib.h>

#include <cstdio>

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 120, 40, 0, 0, 0);
    XStoreName(display, window, argc > 1 ? argv[1] : "Dialer");
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            std::printf("mapped\n");
            std::fflush(stdout);
        } else if (event.type == ClientMessage) {
            char* atom = XGetAtomName(display, event.xclient.message_type);
            std::printf("%s %#lx %ld %ld\n", atom ? atom : "?", event.xclient.data.l[0], event.xclient.data.l[1],
                        event.xclient.data.l[2]);
            std::fflush(stdout);
            if (atom)
                XFree(atom);
            break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
