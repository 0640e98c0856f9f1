/*
 * A table model over group_tariff_data that shows the price periods of one tariff group at a time.
 * Edits are held under manual submit until Post checks each pending row with CPeriodRules::Check
 * and calls submitAll. submitAll reaches the overridden row writers, which bind their statements
 * and send them through Run and the statement runner. Run's failures become lastError, which Post
 * reports. m_groupId ties posted rows to the shown group, and m_lastInsertId carries the id of an
 * inserted row back to Post.
 */
#include "reference/CPeriodModel.h"

#include "shell/db/CDbError.h"
#include "reference/CGroupStore.h"
#include "shell/db/CSqlRunner.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString ErrorText(const QSqlError& error)
{
    // Prefers the server's own text and falls back to Qt's general text.
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

CPeriodModel::CPeriodModel(QObject* parent, QSqlDatabase tariff, CLogFile* log)
    : QSqlTableModel(parent, std::move(tariff))
    , m_log(log)
{
    setTable(QStringLiteral("group_tariff_data"));
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    setSort(0, Qt::AscendingOrder);
}

int CPeriodModel::Column(const char* field) const
{
    return fieldIndex(QLatin1String(field));
}

void CPeriodModel::ShowGroup(int groupId)
{
    // The old group and filter are kept so that a failed read can put them back.
    const int before = m_groupId;
    const QString beforeFilter = filter();
    m_groupId = groupId;
    setFilter(QStringLiteral("id_tariff=%1").arg(groupId)); // a number read from the server
    if (!select()) {
        // The rows shown are still those of the group before: they stay bound to it.
        const QString error = ErrorText(lastError());
        m_groupId = before;
        setFilter(beforeFilter);
        throw CDbError(QStringLiteral("Периоды тарифа не прочитаны.\nОтвет сервера: ") + error);
    }
}

bool CPeriodModel::RowPending(int row) const
{
    // Qt reports every cell of a row marked inserted or deleted as dirty, so such rows count as
    // pending too.
    for (int c = 0; c < columnCount(); ++c)
        if (isDirty(index(row, c)))
            return true;
    return false;
}

bool CPeriodModel::RowInserted(int row) const
{
    // Asks the base class directly, past the override below. The base marks an inserted row "*"
    // and a row marked for deletion "!".
    return QSqlTableModel::headerData(row, Qt::Vertical).toString() == QLatin1String("*");
}

bool CPeriodModel::RowDeleted(int row) const
{
    return QSqlTableModel::headerData(row, Qt::Vertical).toString() == QLatin1String("!");
}

int CPeriodModel::RowId(int row) const
{
    // Also 0 for a row outside the model, or for one whose id is still empty.
    return row >= 0 && row < rowCount() ? data(index(row, Column("id"))).toInt() : 0;
}

int CPeriodModel::AppendPeriod(const QDate& today)
{
    // Takes the latest valid period end over every row in the model.
    QDateTime last;
    for (int row = 0; row < rowCount(); ++row) {
        const QDateTime end = data(index(row, Column("period_end"))).toDateTime();
        if (end.isValid() && (!last.isValid() || end > last))
            last = end;
    }
    // Example: a latest end of 31.03 at 23:59:59 gives a start of 01.04 at 00:00:00 and an end of
    // 31.12 at 23:59:59 of that year. With no end, the period starts at midnight on the first of
    // today's month.
    const QDateTime start =
        last.isValid() ? last.addSecs(1) : QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0));
    const int row = rowCount();
    insertRow(row);
    // These calls go through the override, so the new row's header mark shows at once.
    setData(index(row, Column("tariff_gb")), 0);
    setData(index(row, Column("tariff_xr")), 0);
    setData(index(row, Column("period_start")), start);
    setData(index(row, Column("period_end")), QDateTime(QDate(start.date().year(), 12, 31), QTime(23, 59, 59)));
    return row;
}

QString CPeriodModel::Post(int* refusedRow, int* insertedId)
{
    if (refusedRow)
        *refusedRow = -1;
    if (!isDirty())
        return {};
    // m_groupId stays -1 until a ShowGroup succeeds.
    if (m_groupId < 0)
        return QStringLiteral("Сначала выберите тариф.");
    // Every period the group will have once the grid is written.
    QList<QPair<int, CPeriodRules::Period>> all; // row, period
    // Holds the periods as they will be after the post: edited values, without the rows marked for
    // deletion.
    for (int row = 0; row < rowCount(); ++row) {
        if (RowDeleted(row))
            continue;
        const QSqlRecord r = record(row);
        all.append(
            {row,
             {r.value(QStringLiteral("id")).toInt(), r.value(QStringLiteral("period_start")).toDateTime(),
              r.value(QStringLiteral("period_end")).toDateTime(), r.value(QStringLiteral("tariff_xr")).toLongLong(),
              r.value(QStringLiteral("tariff_gb")).toLongLong()}});
    }
    int posted = -1;
    bool inserting = false;
    for (const auto& [row, period] : all) {
        if (!RowPending(row))
            continue;
        QList<CPeriodRules::Period> others;
        // Others are picked by row number, so a pending row never meets itself but meets every
        // stored and new period.
        for (const auto& [otherRow, other] : all)
            if (otherRow != row)
                others << other;
        if (const QString problem = CPeriodRules::Check(period, others); !problem.isEmpty()) {
            if (refusedRow)
                *refusedRow = row;
            return problem;
        }
        // Before the post: the period belongs to the group shown.
        QSqlTableModel::setData(index(row, Column("id_tariff")), m_groupId);
        // posted ends as the last pending row checked, which is the row reported if the server
        // refuses.
        posted = row;
        inserting = inserting || RowInserted(row);
    }
    // When only deletions are pending, nothing was set above, so the first pending row is taken.
    for (int row = 0; row < rowCount() && posted < 0; ++row)
        if (RowPending(row))
            posted = row; // a deletion
    // submitAll calls the row writers below and stops at the first that fails.
    if (!submitAll()) {
        // What could not be written stays in the model; nothing is dropped.
        if (refusedRow)
            *refusedRow = posted;
        return QStringLiteral("Период не записан.\nОтвет сервера: ") + ErrorText(lastError());
    }
    // With several inserts in one post, this is the id of the last one Run saw.
    if (insertedId && inserting)
        *insertedId = m_lastInsertId.toInt();
    return {};
}

Qt::ItemFlags CPeriodModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QSqlTableModel::flags(index);
    if (record().fieldName(index.column()) == QLatin1String("imp_cnt"))
        f &= ~Qt::ItemIsEditable;
    return f;
}

bool CPeriodModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const bool ok = QSqlTableModel::setData(index, value, role);
    // An edit can change whether the row is pending, so the vertical header redraws that row.
    if (ok && role == Qt::EditRole)
        emit headerDataChanged(Qt::Vertical, index.row(), index.row()); // the row's mark
    return ok;
}

QVariant CPeriodModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only pending rows get the ✗ or ✎ mark and the tooltip.
    if (orientation == Qt::Vertical && section >= 0 && section < rowCount() && RowPending(section)) {
        if (role == Qt::DisplayRole)
            return RowDeleted(section) ? QStringLiteral("✗") : QStringLiteral("✎");
        if (role == Qt::ToolTipRole)
            return QStringLiteral("Строка не сохранена");
    }
    return QSqlTableModel::headerData(section, orientation, role);
}

// The statement goes through the runner first, like every other statement
// (a connection lost since the last action is dealt with there, and its
// failure told the same way); then the model reads the few rows itself,
// which also drops its cache of written edits.
bool CPeriodModel::select()
{
    if (QSqlTableModel::record().isEmpty()) {
        // The table's fields were looked up on a lost session (the model was
        // made while the server was away): look them up again on a live one.
        try {
            CSqlRunner::EnsureConnected(database());
        } catch (const CDbError& e) {
            setLastError(QSqlError(e.Text(), e.Text(), QSqlError::ConnectionError));
            return false;
        }
        // setTable is followed by the sort and the kept filter, so the reread shows the same
        // group.
        const QString keepFilter = filter();
        setTable(QStringLiteral("group_tariff_data"));
        setSort(0, Qt::AscendingOrder);
        setFilter(keepFilter);
    }
    const QString statement = selectStatement();
    if (statement.isEmpty())
        return false;
    try {
        // The query's result is dropped; the run serves only the runner's connection handling and
        // error reporting.
        CSqlRunner(database(), m_log).Open(statement);
    } catch (const CDbError& e) {
        setLastError(QSqlError(e.Text(), e.Text(), QSqlError::StatementError));
        return false;
    }
    return QSqlTableModel::select();
}

bool CPeriodModel::insertRowIntoTable(const QSqlRecord& values)
{
    QStringList names, marks;
    QVariantList bound;
    for (int i = 0; i < values.count(); ++i) {
        // Fields not marked generated are left out of the statement.
        if (!values.isGenerated(i))
            continue;
        names << values.fieldName(i); // field names of our own table, as the server gave them
        marks << QStringLiteral("?");
        bound << values.value(i);
    }
    return Run(
        {QStringLiteral("insert into group_tariff_data (%1) values (%2)").arg(names.join(','), marks.join(',')), bound},
        true);
}

bool CPeriodModel::updateRowInTable(int row, const QSqlRecord& values)
{
    QStringList sets;
    QVariantList bound;
    for (int i = 0; i < values.count(); ++i) {
        if (!values.isGenerated(i))
            continue;
        sets << values.fieldName(i) + QStringLiteral("=?");
        bound << values.value(i);
    }
    // An update with no changed field writes nothing and counts as a success.
    if (sets.isEmpty())
        return true;
    // The id comes from the row as read from the server, not from the edited values.
    bound << QSqlQueryModel::record(row).value(QStringLiteral("id"));
    return Run({QStringLiteral("update group_tariff_data set %1 where id=?").arg(sets.join(',')), bound}, false);
}

bool CPeriodModel::deleteRowFromTable(int row)
{
    return Run({QStringLiteral("delete from group_tariff_data where id=?"),
                {QSqlQueryModel::record(row).value(QStringLiteral("id"))}},
               false);
}

bool CPeriodModel::Run(const CStatement& statement, bool insert)
{
    try {
        QSqlQuery q = CSqlRunner(database(), m_log).Open(statement);
        // Only an insert keeps the server-assigned id, for Post's insertedId.
        if (insert)
            m_lastInsertId = q.lastInsertId();
    } catch (const CDbError& e) {
        // Turning CDbError into lastError lets submitAll fail in the usual way and lets Post
        // report the text.
        setLastError(QSqlError(e.Text(), e.Text(), QSqlError::StatementError));
        return false;
    }
    return true;
}
