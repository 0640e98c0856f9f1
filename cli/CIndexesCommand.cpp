/*
 * Reports the indexes that CRatingIndexes says the rating statements need, as CSV, and with
 * --create adds the missing ones. Run connects, surveys the tariff connection and, when asked to
 * create, keeps only the absent indexes. On a Galera node it refuses unless --rolling is set, and
 * with --rolling it switches the session to RSU before creating and back to TOI after. The
 * statements run one by one and the first failure ends the run. A denied permission prints the
 * remaining statements for an administrator. After all succeed, a second survey catches indexes
 * still absent, and the final list goes to standard output.
 */
#include "cli/CIndexesCommand.h"

#include "shell/CAppCore.h"
#include "shell/EscapedText.h"
#include "cli/CCsv.h"
#include "billing/CRatingIndexes.h"
#include "shell/db/CDbConnections.h"
#include "shell/db/CSqlRunner.h"

#include <QCommandLineParser>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace {

// Quotes database and table for messages: database a and table b give `a`.`b`.
QString Where(const CRatingIndexes::Index& index)
{
    return QStringLiteral("`%1`.`%2`").arg(index.database, index.table);
}

// Writes one CSV row per index. A present index shows the name the server knows it by (presentAs),
// a missing one the name it would be created under. Its columns are joined with commas into a
// single field. The result is WriteTable's success flag.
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
    return {{QStringLiteral("create"), QStringLiteral("add the missing indexes")},
            {QStringLiteral("rolling"),
             QStringLiteral("on a Galera cluster node: add them on this node alone (RSU); run on each node in turn")}};
}

QString CIndexesCommand::Validate(const QCommandLineParser& args) const
{
    // --rolling alone is a usage error, because it only changes how --create builds the indexes.
    if (args.isSet(QStringLiteral("rolling")) && !args.isSet(QStringLiteral("create")))
        return QStringLiteral("--rolling действует только вместе с --create");
    return {};
}

// Defined once so that the statement run on the session and the line printed ahead of the
// statements for an administrator are the same text.
const QString CIndexesCommand::kRollingSetting = QStringLiteral("SET SESSION wsrep_OSU_method='RSU'");

int CIndexesCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    QSqlDatabase db = core.Db().DBTariff();
    const CRatingIndexes indexes(core.Db().CountryDatabaseName());
    // Without --create this first survey is also the list that gets printed.
    QList<CRatingIndexes::Index> found = indexes.Survey(db);

    if (args.isSet(QStringLiteral("create"))) {
        QList<CRatingIndexes::Index> missing;
        for (const CRatingIndexes::Index& i : found) {
            if (!i.present)
                missing << i;
        }
        // The cluster check is made only when something is missing, so a node that already has
        // every index is never refused.
        const bool clusterNode = !missing.isEmpty() && CDbConnections::IsClusterNode(db);
        const bool rolling = clusterNode && args.isSet(QStringLiteral("rolling"));
        // A cluster node without --rolling gets the explanation and kUsage, and no index is
        // created.
        if (clusterNode && !rolling) {
            context.Err() << QStringLiteral(
                "pricel-cli: сервер — узел кластера Galera: индекс, созданный обычным образом, строится на всех "
                "узлах сразу, и на время построения каждый узел задерживает запись (в том числе вызовы коммутатора). "
                "Индексы не созданы. Создайте их по очереди на каждом узле: pricel-cli indexes --create --rolling "
                "(на узле, к которому подключена программа, в режиме RSU: узел на это время выходит из синхронизации, "
                "остальные продолжают работу), затем то же на следующем узле; или выполните операторы "
                "db/indexes.sql администратором в часы без записи.\n");
            context.Err().flush();
            return CCliContext::kUsage;
        }
        // This node alone: the cluster does not replicate the change.
        const auto setRolling = [&](bool on) {
            QSqlQuery q(db);
            // Switching off sets TOI explicitly; it does not restore whatever method the session
            // had before.
            if (!q.exec(on ? kRollingSetting : QStringLiteral("SET SESSION wsrep_OSU_method='TOI'"))) {
                context.Err() << QStringLiteral("pricel-cli: режим RSU не включён. Ответ сервера: %1\n")
                                     .arg(EscapedText(q.lastError().databaseText()));
                context.Err().flush();
                return false;
            }
            return true;
        };
        // RSU is set before the first statement, so a failure here returns before anything is
        // built.
        if (rolling && !setRolling(true))
            return CCliContext::kDbError;
        // Creation goes in survey order and stops at the first failure; the indexes built before
        // it stay.
        for (int n = 0; n < missing.size(); ++n) {
            const CRatingIndexes::Index& index = missing[n];
            const QString text = index.CreateStatement();
            core.Log().Write(QStringLiteral("Создание индекса%1: ")
                                 .arg(rolling ? QStringLiteral(" (RSU, только этот узел)") : QString()) +
                             text);
            // A reconnect would lose the session's RSU.
            if (!rolling)
                CSqlRunner::EnsureConnected(db);
            QSqlQuery q(db);
            if (q.exec(text))
                continue;
            const QSqlError error = q.lastError();
            core.Log().Write(QStringLiteral("Индекс %1 не создан: %2").arg(index.name, EscapedText(error.text())));
            // With a permission error the statements from the failing one onward go to standard
            // output. For example, with 3 missing and the 2nd denied, statements 2 and 3 are
            // printed, preceded by the RSU setting when rolling.
            if (CRatingIndexes::IsDenied(error.nativeErrorCode())) {
                // For someone who may: the statements still to run, nothing else on standard output.
                if (rolling)
                    context.Out() << kRollingSetting << ";\n";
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
            // Any other server error only names the index and returns kDbError; nothing is printed
            // on standard output.
            context.Err() << QStringLiteral("pricel-cli: индекс %1 таблицы %2 не создан. Ответ сервера: %3\n")
                                 .arg(index.name, Where(index), EscapedText(error.databaseText()));
            context.Err().flush();
            return CCliContext::kDbError;
        }
        // Reached only when every statement succeeded; the session goes back to TOI.
        if (rolling && !setRolling(false))
            return CCliContext::kDbError;
        // A successful statement does not prove the index exists with the right columns, so the
        // server is surveyed again. The first index still missing prints the full list and fails
        // the run.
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
    // Reached without --create, or when the second survey finds every index present.
    WriteList(context.Out(), found);
    return CCliContext::kOk;
}
