#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class CWindowContext;
class QWidget;

// Before an edit of the tariffs is written: which closed months it would
// change and by how much (CClosedMonthImpact, the edit tried inside a
// transaction that is rolled back), and the operator's answer.
namespace ClosedMonthQuestion {

// True when the edit may be written: no month of `months` would change, or
// the operator said yes. A failed check is told and asked about too.
bool Ask(CWindowContext* context, QWidget* parent, const QString& what, const QList<QDate>& months,
         const std::function<void(QSqlDatabase)>& edit);

// The same for an edit of the tariff groups, whose impulses the centres'
// letters count: each closed month's letters made again with `edit` tried.
bool AskLetters(CWindowContext* context, QWidget* parent, const QString& what,
                const std::function<void(QSqlDatabase)>& edit);

// What a failed check says before it asks.
QString CheckFailed(const QString& reason);

} // namespace ClosedMonthQuestion
