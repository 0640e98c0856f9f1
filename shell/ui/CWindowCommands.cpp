/*
 * Keeps the table of menu commands that open child windows and a map from command names to opener
 * functions. Table gives a fixed list in menu order, each entry with a caption, an optional hint
 * and a Ctrl+digit shortcut. Register fills the map, Open looks a name up and runs its opener on
 * the frame, and IsRegistered only checks the map.
 */
#include "shell/ui/CWindowCommands.h"

#include <QHash>

namespace {

// The map is a function-local static, built on the first call, so it exists whenever Register
// runs, whatever the order of start-up code.
QHash<QString, CWindowCommands::Opener>& Openers()
{
    static QHash<QString, CWindowCommands::Opener> openers;
    return openers;
}

} // namespace

const QList<CWindowCommands::Command>& CWindowCommands::Table()
{
    using M = Menu;
    // Digits and function keys are the same on every keyboard layout.
    static const QList<Command> table{
        {"N2",
         M::File,
         QStringLiteral("Статистика по &межстанционным направлениям"),
         {},
         QKeySequence(Qt::CTRL | Qt::Key_1)},
        {"N3", M::File, QStringLiteral("Статистика по &низовым направлениям"), {}, QKeySequence(Qt::CTRL | Qt::Key_2)},
        {"ShowStat", M::File, QStringLiteral("Статистика по &ТИВАР"), QStringLiteral("Статистика соединений по ТИВАР"),
         QKeySequence(Qt::CTRL | Qt::Key_3)},
        {"ShowAbon", M::File, QStringLiteral("&Выписка абоненту"), QStringLiteral("Выборка информации по абоненту"),
         QKeySequence(Qt::CTRL | Qt::Key_4)},
        {"Report", M::File, QStringLiteral("&Отчет"), {}, QKeySequence(Qt::CTRL | Qt::Key_5)},
        {"ShowCountry", M::Reference, QStringLiteral("&Страны"), QStringLiteral("Редактирование справочника стран"),
         QKeySequence(Qt::CTRL | Qt::Key_6)},
        {"ShowZone", M::Reference, QStringLiteral("&Зоны"), {}, QKeySequence(Qt::CTRL | Qt::Key_7)},
        {"ShowGroups", M::Reference, QStringLiteral("&Группы тарифов"), QStringLiteral("Редактирование тарифов"),
         QKeySequence(Qt::CTRL | Qt::Key_8)},
        {"N4", M::Reference, QStringLiteral("&ЦУЭСы"), {}, QKeySequence(Qt::CTRL | Qt::Key_9)},
    };
    return table;
}

void CWindowCommands::Register(const QString& command, Opener open)
{
    Openers().insert(command, std::move(open));
}

bool CWindowCommands::Open(const QString& command, TfrmMain& main)
{
    const auto it = Openers().constFind(command);
    // An opener stored empty counts as nothing registered here, although IsRegistered still
    // reports true for its name.
    if (it == Openers().constEnd() || !*it)
        return false;
    const Opener open = *it; // a copy: the opener may register again
    open(main);
    return true;
}

bool CWindowCommands::IsRegistered(const QString& command)
{
    // Checks the key only, so a command bound to an empty opener is reported as registered.
    return Openers().contains(command);
}
