#pragma once

#include <QString>

#include <functional>

class TfrmMain;

// What each menu command opens. The frame knows its child windows only by
// their commands: app/ registers every window's opener once at start-up, so
// the frame includes no child window's header and a new window needs no
// change of the frame.
namespace CWindowCommands {

using Opener = std::function<void(TfrmMain& main)>;

// Binds `command` (a menu item's name, e.g. "ShowAbon") to `open`; a later
// registration of the same command replaces the earlier one.
void Register(const QString& command, Opener open);
// Runs the command's opener; false when nothing is registered for it.
bool Open(const QString& command, TfrmMain& main);
bool IsRegistered(const QString& command);

} // namespace CWindowCommands
