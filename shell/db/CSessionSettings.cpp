#include "shell/db/CSessionSettings.h"

#include "shell/db/CDbError.h"
#include "shell/db/CSqlRunner.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// The name is pasted into the text (a variable cannot be bound), so only a plain name.
QString CheckedName(const QString& name)
{
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!kPlain.match(name).hasMatch())
        throw CDbError(QStringLiteral("Недопустимое имя переменной сеанса: %1").arg(name));
    return name;
}

} // namespace

CSessionSettings::CSessionSettings(QSqlDatabase db, QList<Setting> settings, CLogFile* log)
    : m_db(std::move(db))
    , m_settings(std::move(settings))
    , m_log(log)
{
}

QVariant CSessionSettings::Value(QSqlDatabase db, const QString& name)
{
    QSqlQuery q = CSqlRunner(db, nullptr, false, CSqlRunner::Session::Keep)
                      .Open(CStatement(QStringLiteral("select @@session.") + CheckedName(name)));
    if (!q.next())
        throw CDbError(QStringLiteral("Сервер не вернул значение переменной сеанса %1").arg(name));
    return q.value(0);
}

void CSessionSettings::Set(const QString& name, const QVariant& value)
{
    CSqlRunner(m_db, m_log, true, CSqlRunner::Session::Keep)
        .Execute(CStatement(QStringLiteral("set session ") + CheckedName(name) + QStringLiteral(" = ?"), {value}));
}

void CSessionSettings::Around(const std::function<void()>& work)
{
    QList<Setting> saved;
    // The first failure is the one to report; a lost session took its
    // settings with it.
    auto restoreQuietly = [&] {
        for (const Setting& s : saved) {
            try {
                Set(s.name, s.value);
            } catch (...) {
            }
        }
    };
    try {
        for (const Setting& s : m_settings)
            saved.append({s.name, Value(m_db, s.name)});
        for (const Setting& s : m_settings)
            Set(s.name, s.value);
    } catch (...) {
        // Some may be set already: put back what was read.
        restoreQuietly();
        throw;
    }
    try {
        work();
    } catch (...) {
        restoreQuietly();
        throw;
    }
    for (const Setting& s : saved)
        Set(s.name, s.value);
}
