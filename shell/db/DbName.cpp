/*
 * Checks a database name against a plain character set and quotes it in backticks before it is
 * pasted into statement text.
 */
#include "shell/db/DbName.h"

#include "shell/db/CDbError.h"

namespace DbName {

bool IsValid(const QString& name)
{
    // Empty names and names longer than 64 characters fail.
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        // Only ASCII ranges are accepted, so any non-ASCII character fails.
        const ushort u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$';
        if (!ok)
            return false;
    }
    return true;
}

QString Quoted(const QString& name)
{
    if (!IsValid(name))
        throw CDbError(QStringLiteral("Недопустимое имя базы данных: \"%1\"").arg(name));
    return QLatin1Char('`') + name + QLatin1Char('`');
}

QString Table(const QString& database, const QString& table)
{
    // Only the database part is checked and quoted; the table is appended as given.
    return Quoted(database) + QLatin1Char('.') + table;
}

} // namespace DbName
