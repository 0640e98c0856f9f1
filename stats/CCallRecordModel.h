#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <unordered_map>
#include <vector>

// The browser's rows, kept compactly: every cell is one 64-bit number (a
// whole number, a date-time, or the index of a text kept once however often
// it repeats), so memory grows with the rows read, not with copies of texts.
//
// Once the count is known the model has that many rows, read or not, so the
// scroll bar and Ctrl+End reach the last record. Rows are kept in blocks of
// `blockSize`; showing a row of a block not read yet asks for that block
// (RowsWanted, then NextWanted), newest wish first, and the block's cells
// read as empty until it arrives.
class CCallRecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CCallRecordModel(QObject* parent = nullptr);

    // Why a click on a column title does not sort this grid (its tooltip).
    static const QString kNoSortHint;

    // Empties the model and names its columns.
    void Reset(const QStringList& titles, int blockSize = 500);
    int BlockSize() const { return m_blockSize; }
    // Puts read rows from row `first` on; rows past the count extend it.
    void SetRows(qint64 first, const QList<QVariantList>& rows);
    // The number of matching records once counted (the rows the view has); -1 before.
    void SetTotal(qint64 total);
    qint64 Total() const { return m_total; }
    bool IsRead(int row) const;

    // The block shown most recently that is neither read nor asked for, now
    // marked as asked for; -1 when none is wanted.
    int NextWanted();
    // A block asked for that did not arrive (failed, dropped) may be asked for again.
    void Unrequest(int block);
    bool HasWanted() const { return !m_wanted.isEmpty(); }

    // A cell as the result gave it (text, number or date-time); null for
    // NULL and for a row not read yet.
    QVariant Value(int row, int column) const;
    // The distinct texts held (for the memory benchmark).
    qsizetype TextCount() const { return m_texts.size(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void TotalChanged();
    // A block not read yet was shown: ask NextWanted (sent once per turn of the event loop).
    void RowsWanted();

private:
    enum class Kind { Unknown, Integer, DateTime, Text };
    qint64 Encode(int column, const QVariant& value);
    quint32 TextIndex(const QString& text);
    const qint64* Cell(int row, int column) const;
    void Want(int block) const;

    QStringList m_titles;
    std::vector<Kind> m_kinds;
    // Cells of a block, row after row; a row not read yet holds kUnread.
    std::unordered_map<int, std::vector<qint64>> m_blocks;
    QStringList m_texts;
    QHash<QString, quint32> m_textIndex;
    int m_blockSize = 500;
    int m_rows = 0;
    qint64 m_total = -1;
    // Wished for by the view (newest last) and already asked for.
    mutable QList<int> m_wanted;
    mutable QSet<int> m_requested;
    mutable bool m_signalled = false;
};
