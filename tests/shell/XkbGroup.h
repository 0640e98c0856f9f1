#pragma once

// Locks the X keyboard's group (0 the first layout of setxkbmap's list, 1 the
// second) on the display of DISPLAY; returns the group active afterwards, -1
// when the display cannot be reached. Kept apart: Xlib's macros clash with Qt.
int LockXkbGroup(int group);
