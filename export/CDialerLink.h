#pragma once

// Tells the dialer program to re-read its job list: a client message to the
// top-level window titled "Dialer" on the X display of $DISPLAY, carrying the
// message number 0x401 and the parameters 100 and 200 (data.l[0..2], format
// 32, message type the atom kMessageAtom). The message is posted: nothing
// waits for the dialer to handle it.
namespace CDialerLink {

constexpr const char* kTitle = "Dialer";
constexpr const char* kMessageAtom = "DIALER_WINDOW_MESSAGE";
constexpr long kMessage = 0x401;
constexpr long kWParam = 100;
constexpr long kLParam = 200;

// False when there is no display, no such window, or the window went away
// before the message reached the display.
bool Post(const char* title = kTitle);

} // namespace CDialerLink
