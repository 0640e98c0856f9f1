#include "cli/CCheckCommand.h"

#include "shell/CAppCore.h"
#include "reference/CReferenceDuplicates.h"
#include "shell/EscapedText.h"

#include <QTextStream>

int CCheckCommand::Run(CCliContext& context, const QCommandLineParser&)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    // The program starts without the call records too, but then only the
    // reference windows work: for a script that is not "ok".
    if (!context.Core().Db().DBCountry().isOpen()) {
        context.Err() << "pricel-cli: the call-record database " << context.Core().Db().CountryDatabaseName()
                      << " is not connected; statements, summaries and statistics cannot run\n";
        context.Err().flush();
        return CCliContext::kDbError;
    }
    // Old rows that repeat a country, a zone or a centre's number count each
    // of their calls more than once; entry refuses new ones, but a site learns
    // of the old ones here. They do not stop the program: the status stays 0.
    const QStringList duplicates =
        ReferenceDuplicates::Find(context.Core().Db().DBTariff(), context.Core().Db().DBCountry());
    if (!duplicates.isEmpty()) {
        context.Err() << "pricel-cli: в справочниках есть повторяющиеся строки; каждая умножает строки выписок и "
                         "отчётов. Лишние зоны и индексы удаляются в окнах «Зоны» и «ЦУЭСы»; строку страны, "
                         "повторяющую другую во всём, убирает sync-countries (и открытие окна «Страны»), прочие "
                         "повторы стран устраняет администратор БД:\n";
        for (const QString& line : duplicates)
            context.Err() << "  " << EscapedText(line) << "\n"; // names as stored
        context.Err().flush();
    }
    // Overlapping price periods bill a call once per period; they do not
    // stop the program either, but the site must hear of them.
    const QStringList overlaps = ReferenceDuplicates::OverlappingPeriods(context.Core().Db().DBTariff());
    if (!overlaps.isEmpty()) {
        context.Err() << "pricel-cli: периоды цен перекрываются; вызов в общее время оплачивается по каждому из "
                         "них (исправьте даты в окне «Группы тарифов»):\n";
        for (const QString& line : overlaps)
            context.Err() << "  " << EscapedText(line) << "\n";
        context.Err().flush();
    }
    // On a cluster a row lock holds only on its own node: what keeps two
    // nodes from writing the same country, zone or number twice is a key. A
    // node without them will sooner or later multiply statement lines, so
    // this is no "ok" (a single server's row locks do hold).
    if (ReferenceDuplicates::IsClusterNode(context.Core().Db().DBTariff())) {
        const QStringList missing =
            ReferenceDuplicates::MissingKeys(context.Core().Db().DBTariff(), context.Core().Db().DBCountry());
        if (!missing.isEmpty()) {
            context.Err() << "pricel-cli: ошибка: сервер — узел кластера Galera, а в таблицах нет ключей, которые одни "
                             "не дают двум узлам записать одну строку справочника дважды (блокировка строки "
                             "держится только на своём узле):\n";
            for (const QString& line : missing)
                context.Err() << "  " << EscapedText(line) << "\n";
            context.Err() << "  Ключи добавляет администратор БД файлом db/unique-keys.sql (после того как уберёт "
                             "повторы, которые перечислены выше).\n";
            context.Err().flush();
            return kMissingClusterKeys;
        }
    }
    context.Out() << "ok\n";
    return CCliContext::kOk;
}
