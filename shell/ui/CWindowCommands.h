#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class TfrmMain;

// The menu commands that open child windows, and what each opens. The
// frame builds its menu items from the table and knows its child windows
// only by their commands: app/ registers every window's opener once at
// start-up, so the frame includes no child window's header and a new
// window needs no change of the frame.
namespace CWindowCommands {

enum class Menu { File, Reference };

struct Command {
    const char* name; // the menu item's name, e.g. "ShowAbon"
    Menu menu;
    QString caption;
    QString hint;
    QKeySequence key;
};

// Every command in menu order.
const QList<Command>& Table();

using Opener = std::function<void(TfrmMain& main)>;

// Binds `command` to `open`; a later registration of the same command
// replaces the earlier one.
void Register(const QString& command, Opener open);
// Runs the command's opener; false when nothing is registered for it.
bool Open(const QString& command, TfrmMain& main);
bool IsRegistered(const QString& command);

} // namespace CWindowCommands
