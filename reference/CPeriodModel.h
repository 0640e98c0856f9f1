#pragma once

#include <QSqlTableModel>
#include <QVariant>

class CLogFile;
class CStatement;

// The price periods of one tariff group, edited in place. Edits stay in the
// model until Post writes them; a row with unsaved edits is marked in the
// row header; the impulse column takes no typing. Every statement goes
// through the statement runner.
class CPeriodModel : public QSqlTableModel {
public:
    CPeriodModel(QObject* parent, QSqlDatabase tariff, CLogFile* log);

    // Reads the periods of this group; throws CDbError when the server refuses.
    void ShowGroup(int groupId);
    int GroupId() const { return m_groupId; }

    bool RowPending(int row) const;
    bool RowInserted(int row) const;
    bool RowDeleted(int row) const;
    int RowId(int row) const; // 0 for a row not yet written

    // Appends a period that starts a second after the group's last one ends
    // (or on the first of this month) and runs to the end of that year.
    int AppendPeriod(const QDate& today);

    // Writes the pending rows of the shown group. Empty on success; otherwise
    // the reason, in Russian, with the refused row in `refusedRow` and all
    // edits kept. The id of a row just inserted goes to `insertedId`.
    QString Post(int* refusedRow = nullptr, int* insertedId = nullptr);

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool select() override;

protected:
    bool insertRowIntoTable(const QSqlRecord& values) override;
    bool updateRowInTable(int row, const QSqlRecord& values) override;
    bool deleteRowFromTable(int row) override;

private:
    bool Run(const CStatement& statement, bool insert);
    int Column(const char* field) const;

    CLogFile* m_log;
    int m_groupId = -1;
    QVariant m_lastInsertId;
};
