#include "CCallRecordModel.h"

#include "FieldText.h"

#include <QDateTime>

#include <limits>

namespace {

constexpr qint64 kNull = std::numeric_limits<qint64>::min();
constexpr qint64 kMsPerDay = 86400000;

} // namespace

CCallRecordModel::CCallRecordModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void CCallRecordModel::Reset(const QStringList& titles)
{
    beginResetModel();
    m_titles = titles;
    m_columns.assign(size_t(titles.size()), Column());
    m_texts.clear();
    m_textIndex.clear();
    m_rows = 0;
    m_more = false;
    m_loading = false;
    m_total = -1;
    endResetModel();
    emit TotalChanged();
}

quint32 CCallRecordModel::TextIndex(const QString& text)
{
    const auto it = m_textIndex.constFind(text);
    if (it != m_textIndex.constEnd())
        return *it;
    const auto index = quint32(m_texts.size());
    m_texts << text;
    m_textIndex.insert(text, index);
    return index;
}

qint64 CCallRecordModel::Encode(Column& column, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return kNull;
    if (column.kind == Kind::Unknown) {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            column.kind = Kind::Integer;
            break;
        case QMetaType::QDateTime:
            column.kind = Kind::DateTime;
            break;
        default:
            column.kind = Kind::Text;
        }
    }
    switch (column.kind) {
    case Kind::Integer: {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (ok && n != kNull)
            return n;
        break;
    }
    case Kind::DateTime: {
        // Calendar date and time of day as written, free of any time zone.
        const QDateTime t = value.toDateTime();
        if (t.isValid())
            return t.date().toJulianDay() * kMsPerDay + t.time().msecsSinceStartOfDay();
        break;
    }
    default:
        break;
    }
    // One statement gives one kind per column; a value its kind cannot hold
    // (a zero date) shows as empty.
    if (column.kind != Kind::Text)
        return kNull;
    return qint64(TextIndex(FieldText(value)));
}

void CCallRecordModel::Append(const QList<QVariantList>& rows, bool more)
{
    if (!rows.isEmpty() && !m_columns.empty()) {
        beginInsertRows({}, m_rows, m_rows + int(rows.size()) - 1);
        for (Column& c : m_columns)
            c.cells.reserve(c.cells.size() + size_t(rows.size()));
        for (const QVariantList& row : rows) {
            for (size_t c = 0; c < m_columns.size(); ++c)
                m_columns[c].cells.push_back(Encode(m_columns[c], row.value(int(c))));
        }
        m_rows += int(rows.size());
        endInsertRows();
    }
    m_more = more;
    m_loading = false;
}

void CCallRecordModel::SetMore(bool more)
{
    m_more = more;
}

void CCallRecordModel::SetTotal(qint64 total)
{
    m_total = total;
    emit TotalChanged();
}

QVariant CCallRecordModel::Value(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= int(m_columns.size()))
        return {};
    const Column& c = m_columns[size_t(column)];
    const qint64 cell = c.cells[size_t(row)];
    if (cell == kNull)
        return {};
    switch (c.kind) {
    case Kind::Integer:
        return cell;
    case Kind::DateTime:
        return QDateTime(
            QDate::fromJulianDay(cell / kMsPerDay), QTime::fromMSecsSinceStartOfDay(int(cell % kMsPerDay)));
    default:
        return m_texts.value(int(cell));
    }
}

int CCallRecordModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int CCallRecordModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant CCallRecordModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return FieldText(Value(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole) {
        const Kind kind = m_columns[size_t(index.column())].kind;
        return kind == Kind::Integer ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    }
    return {};
}

QVariant CCallRecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return m_titles.value(section);
    return section + 1;
}

bool CCallRecordModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_more && !m_loading && m_loader;
}

void CCallRecordModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    m_loading = true;
    m_loader();
}
