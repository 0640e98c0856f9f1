#include "cli/CIndexesCommand.h"

#include "shell/CAppCore.h"
#include "shell/EscapedText.h"
#include "cli/CCsv.h"
#include "billing/CRatingIndexes.h"
#include "shell/db/CSqlRunner.h"

#include <QCommandLineParser>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace {

QString Where(const CRatingIndexes::Index& index)
{
    return QStringLiteral("`%1`.`%2`").arg(index.database, index.table);
}

bool WriteList(QTextStream& out, const QList<CRatingIndexes::Index>& indexes)
{
    QList<QStringList> rows;
    for (const CRatingIndexes::Index& i : indexes) {
        rows.append({i.database, i.table, i.present ? i.presentAs : i.name, i.columns.join(QLatin1Char(',')),
                     i.present ? QStringLiteral("present") : QStringLiteral("missing")});
    }
    return Csv::WriteTable(out,
                           {QStringLiteral("database"), QStringLiteral("table"), QStringLiteral("index"),
                            QStringLiteral("columns"), QStringLiteral("state")},
                           rows);
}

} // namespace

QList<QCommandLineOption> CIndexesCommand::Options() const
{
    return {{QStringLiteral("create"), QStringLiteral("add the missing indexes")}};
}

int CIndexesCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    QSqlDatabase db = core.Db().DBTariff();
    const CRatingIndexes indexes(core.Db().CountryDatabaseName());
    QList<CRatingIndexes::Index> found = indexes.Survey(db);

    if (args.isSet(QStringLiteral("create"))) {
        QList<CRatingIndexes::Index> missing;
        for (const CRatingIndexes::Index& i : found) {
            if (!i.present)
                missing << i;
        }
        for (int n = 0; n < missing.size(); ++n) {
            const CRatingIndexes::Index& index = missing[n];
            const QString text = index.CreateStatement();
            core.Log().Write(QStringLiteral("Создание индекса: ") + text);
            CSqlRunner::EnsureConnected(db);
            QSqlQuery q(db);
            if (q.exec(text))
                continue;
            const QSqlError error = q.lastError();
            core.Log().Write(QStringLiteral("Индекс %1 не создан: %2").arg(index.name, EscapedText(error.text())));
            if (CRatingIndexes::IsDenied(error.nativeErrorCode())) {
                // For someone who may: the statements still to run, nothing else on standard output.
                for (int rest = n; rest < missing.size(); ++rest)
                    context.Out() << missing[rest].CreateStatement() << ";\n";
                context.FinishOutput();
                context.Err() << QStringLiteral("pricel-cli: индекс %1 таблицы %2 не создан: у пользователя базы "
                                                "данных нет права изменять таблицы (ALTER, INDEX). Выполните "
                                                "выведенные операторы от имени администратора сервера.\n")
                                     .arg(index.name, Where(index));
                context.Err() << QStringLiteral("Ответ сервера: ") << EscapedText(error.databaseText()) << '\n';
                context.Err().flush();
                return CCliContext::kDbError;
            }
            context.Err() << QStringLiteral("pricel-cli: индекс %1 таблицы %2 не создан. Ответ сервера: %3\n")
                                 .arg(index.name, Where(index), EscapedText(error.databaseText()));
            context.Err().flush();
            return CCliContext::kDbError;
        }
        found = indexes.Survey(db);
        for (const CRatingIndexes::Index& index : found) {
            if (!index.present) {
                // ADD INDEX IF NOT EXISTS leaves a name taken by other columns alone.
                context.Err() << QStringLiteral("pricel-cli: индекс %1 таблицы %2 не создан: имя занято индексом "
                                                "с другими столбцами.\n")
                                     .arg(index.name, Where(index));
                WriteList(context.Out(), found);
                context.FinishOutput();
                context.Err().flush();
                return CCliContext::kDbError;
            }
        }
    }
    WriteList(context.Out(), found);
    return CCliContext::kOk;
}
