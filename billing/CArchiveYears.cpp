#include "CArchiveYears.h"

#include "CDbError.h"
#include "CSqlRunner.h"
#include "DbName.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <functional>

const QString CArchiveYears::kDatabase = QStringLiteral("tivar_archive");

int CArchiveYears::YearOf(const QString& tableName)
{
    static const QRegularExpression pattern(QStringLiteral("^connection_([0-9]{4})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(tableName);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QList<int> CArchiveYears::List(QSqlDatabase db, CLogFile* log, const QString& archiveDatabase)
{
    if (!DbName::IsValid(archiveDatabase))
        throw CDbError(QStringLiteral("Недопустимое имя архивной базы данных: «%1»").arg(archiveDatabase));
    CSqlRunner runner(db, log);
    runner.SetForwardOnly(true);
    QSqlQuery query = runner.Open(CStatement(QStringLiteral("select table_name from information_schema.tables "
                                                            "where table_schema = ?"),
                                             {archiveDatabase}));
    QList<int> years;
    while (query.next())
        if (const int year = YearOf(query.value(0).toString()); year > 0 && !years.contains(year))
            years << year;
    std::sort(years.begin(), years.end(), std::greater<int>());
    return years;
}
