#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

// The browser's rows, kept compactly: every cell is one 64-bit number (a
// whole number, a date-time, or the index of a text kept once however often
// it repeats), so memory grows with the rows read, not with copies of texts.
// Rows are appended page by page; the view asks for more as it scrolls
// (canFetchMore/fetchMore), and the model passes the wish to its loader.
class CCallRecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CCallRecordModel(QObject* parent = nullptr);

    // Empties the model and names its columns.
    void Reset(const QStringList& titles);
    // Appends one page; `more` says whether further pages exist.
    void Append(const QList<QVariantList>& rows, bool more);
    void SetMore(bool more);
    // Called by fetchMore; the loader reads a page and calls Append.
    void SetLoader(std::function<void()> loader) { m_loader = std::move(loader); }
    // The number of matching records once counted; -1 before.
    void SetTotal(qint64 total);
    qint64 Total() const { return m_total; }
    bool Loading() const { return m_loading; }
    void SetLoading(bool loading) { m_loading = loading; }

    // A cell as the result gave it (text, number or date-time); null for NULL.
    QVariant Value(int row, int column) const;
    // The distinct texts held (for the memory benchmark).
    qsizetype TextCount() const { return m_texts.size(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    void TotalChanged();

private:
    enum class Kind { Unknown, Integer, DateTime, Text };
    struct Column {
        Kind kind = Kind::Unknown;
        std::vector<qint64> cells;
    };
    qint64 Encode(Column& column, const QVariant& value);
    quint32 TextIndex(const QString& text);

    QStringList m_titles;
    std::vector<Column> m_columns;
    QStringList m_texts;
    QHash<QString, quint32> m_textIndex;
    int m_rows = 0;
    bool m_more = false;
    bool m_loading = false;
    qint64 m_total = -1;
    std::function<void()> m_loader;
};
