/*
 * Decides whether a tariff edit may be written by measuring which closed months it would change
 * and then asking the operator. Ask and AskLetters each build a list of months and return true at
 * once when it is empty. Otherwise they hand AskAbout a lambda that measures the edit through
 * CClosedMonthImpact. AskAbout runs that lambda under a wait cursor and turns its result into a
 * question, or turns a caught CDbError into the CheckFailed question.
 */
#include "reference/ui/ClosedMonthQuestion.h"

#include "billing/CClosedMonthImpact.h"
#include "billing/CMonthClose.h"
#include "shell/db/CDbError.h"
#include "shell/ui/CWindowContext.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <functional>

QString ClosedMonthQuestion::CheckFailed(const QString& reason)
{
    return QStringLiteral("Не удалось проверить, изменит ли это закрытые месяцы: %1\nСохранить изменение?").arg(reason);
}

namespace {

// Measures the change under a wait cursor, then asks; a check that fails
// asks too, with its reason, instead of blocking the edit.
bool AskAbout(CWindowContext* context, QWidget* parent, const QString& what,
              const std::function<QList<CClosedMonthImpact::Month>()>& measure)
{
    QList<CClosedMonthImpact::Month> impact;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard restores the cursor as the try block is left, also when measure throws, so the
        // wait cursor is gone before either dialog appears.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        impact = measure();
    } catch (const CDbError& e) {
        return context->Dialogs().Question(parent, QStringLiteral("Внимание"),
                                           ClosedMonthQuestion::CheckFailed(e.Text()));
    }
    const QString question = CClosedMonthImpact::Question(what, impact);
    // An empty question is taken as nothing to ask, and the edit is allowed without showing a
    // dialog.
    return question.isEmpty() || context->Dialogs().Question(parent, QStringLiteral("Внимание"), question);
}

} // namespace

bool ClosedMonthQuestion::Ask(CWindowContext* context, QWidget* parent, const QString& what, const QList<QDate>& months,
                              const std::function<void(QSqlDatabase)>& edit)
{
    if (months.isEmpty())
        return true;
    return AskAbout(context, parent, what, [&] {
        return CClosedMonthImpact::Compute(context->DBTariff(), context->Db().CountryDatabaseName(), &context->Log(),
                                           context->Settings().closedMonths, months, edit);
    });
}

bool ClosedMonthQuestion::AskLetters(CWindowContext* context, QWidget* parent, const QString& what,
                                     const std::function<void(QSqlDatabase)>& edit)
{
    const QString dir = context->Settings().closedMonths;
    // With no closed-months folder set, nothing is measured and the edit is allowed.
    if (dir.isEmpty())
        return true;
    QList<QDate> months;
    // Of the closed months from January of CMonthClose::kFirstYear through the end of 9999, only
    // those whose folder holds a letters subdirectory are measured.
    for (const QDate& month :
         CClosedMonthImpact::ClosedMonths(dir, QDate(CMonthClose::kFirstYear, 1, 1), QDate(9999, 12, 31)))
        if (QFileInfo(QDir(dir).filePath(CMonthClose::FolderName(month) + QStringLiteral("/letters"))).isDir())
            months.append(month);
    if (months.isEmpty())
        return true;
    return AskAbout(context, parent, what, [&] {
        return CClosedMonthImpact::ComputeLetters(context->DBTariff(), context->Db().CountryDatabaseName(),
                                                  &context->Log(), dir, months, edit);
    });
}
