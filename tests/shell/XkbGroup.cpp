/*
 * Locks the core keyboard's group through a short-lived display connection, syncs before reading
 * the state back, and returns that group or -1.
 */
#include "XkbGroup.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

int LockXkbGroup(int group)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    int now = -1;
    XkbStateRec state{};
    if (XkbLockGroup(display, XkbUseCoreKbd, unsigned(group)) && (XSync(display, False), true) &&
        XkbGetState(display, XkbUseCoreKbd, &state) == Success)
        now = state.group;
    XCloseDisplay(display);
    return now;
}
