/*
 * Keeps a table model whose every cell is one 64-bit number, stored in blocks of rows keyed by
 * block number, with each distinct text held once in a list plus a lookup hash. Reset names the
 * columns and empties everything, SetTotal grows the row count to the counted records before they
 * are read, and SetRows encodes arriving rows and clears the wishes for their blocks. Showing an
 * unread row in data() records its block as wanted and posts a single queued RowsWanted. Its
 * receiver calls NextWanted for the block to fetch, and Unrequest lets a failed block be wished
 * for again. A column's kind is fixed by its first non-null value.
 */
#include "stats/CCallRecordModel.h"

#include "shell/FieldText.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace {

// kNull and kUnread are the two lowest qint64 values, reserved as markers; Encode never stores
// them for a real integer, so a whole number equal to either shows as empty.
constexpr qint64 kNull = std::numeric_limits<qint64>::min();
constexpr qint64 kUnread = std::numeric_limits<qint64>::min() + 1;
// A date-time is packed as Julian day * kMsPerDay + milliseconds since midnight; a time of 12:00
// on Julian day J gives J * 86400000 + 43200000, and Value splits it back with / and %.
constexpr qint64 kMsPerDay = 86400000;
// Wishes kept: a scroll bar dragged over a million rows wants only where it stops.
constexpr int kMaxWanted = 16;

} // namespace

const QString CCallRecordModel::kNoSortHint = QStringLiteral(
    "Сортировка по столбцу в этой таблице не выполняется: записи читаются с сервера частями в порядке времени "
    "исходящего вызова, и сортировка прочитанной части дала бы неверный порядок");

CCallRecordModel::CCallRecordModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// All state changes happen inside beginResetModel/endResetModel so attached views drop their rows.
// Kinds return to Unknown so the next rows decide them again. A block size below 1 becomes 1,
// which keeps the divisions in SetRows and Cell valid; m_total -1 means not counted yet.
void CCallRecordModel::Reset(const QStringList& titles, int blockSize)
{
    beginResetModel();
    m_titles = titles;
    m_kinds.assign(size_t(titles.size()), Kind::Unknown);
    m_blocks.clear();
    m_texts.clear();
    m_textIndex.clear();
    m_blockSize = std::max(1, blockSize);
    m_rows = 0;
    m_total = -1;
    m_wanted.clear();
    m_requested.clear();
    endResetModel();
    emit TotalChanged();
}

// Returns the index of an equal text already held, else appends it; the index is its position in
// m_texts, which Value reads back.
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

// An invalid or null value is kNull. Otherwise the first value seen in a column fixes its kind:
// the listed integer types give Integer, QDateTime gives DateTime, and every other type (doubles,
// strings, 64-bit unsigned) gives Text.
qint64 CCallRecordModel::Encode(int column, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return kNull;
    Kind& kind = m_kinds[size_t(column)];
    if (kind == Kind::Unknown) {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            kind = Kind::Integer;
            break;
        case QMetaType::QDateTime:
            kind = Kind::DateTime;
            break;
        default:
            kind = Kind::Text;
        }
    }
    switch (kind) {
    case Kind::Integer: {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        // A failed conversion or a value colliding with a marker falls through and is stored as
        // kNull.
        if (ok && n != kNull && n != kUnread)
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
    if (kind != Kind::Text)
        return kNull;
    // Only Text columns reach here: the value's display text is interned and its index is stored.
    return qint64(TextIndex(FieldText(value)));
}

// Rows past the current count are inserted first so the dataChanged indexes below are valid, and
// the end is capped at int's maximum. With block size 500, first 480 and 40 rows, end is 520: rows
// 480–499 land in block 0 and 500–519 in block 1, and both blocks leave the wished and requested
// sets.
void CCallRecordModel::SetRows(qint64 first, const QList<QVariantList>& rows)
{
    if (rows.isEmpty() || m_titles.isEmpty() || first < 0)
        return;
    const int columns = int(m_titles.size());
    const qint64 end = std::min<qint64>(first + rows.size(), std::numeric_limits<int>::max());
    if (end > m_rows) {
        beginInsertRows({}, m_rows, int(end) - 1);
        m_rows = int(end);
        endInsertRows();
    }
    for (qint64 r = first; r < end; ++r) {
        const int block = int(r / m_blockSize);
        std::vector<qint64>& cells = m_blocks[block];
        // A block's storage is created on its first row and filled with kUnread, so its other rows
        // read as unread in Cell.
        if (cells.empty())
            cells.assign(size_t(m_blockSize) * size_t(columns), kUnread);
        qint64* row = cells.data() + (r % m_blockSize) * columns;
        const QVariantList& values = rows.at(qsizetype(r - first));
        for (int c = 0; c < columns; ++c)
            row[c] = Encode(c, values.value(c));
    }
    const int firstBlock = int(first / m_blockSize);
    const int lastBlock = int((end - 1) / m_blockSize);
    // Every block touched is cleared even if only part of it was filled; NextWanted can hand out
    // such a block again later.
    for (int b = firstBlock; b <= lastBlock; ++b) {
        m_requested.remove(b);
        m_wanted.removeAll(b);
    }
    emit dataChanged(index(int(first), 0), index(int(end) - 1, columns - 1));
}

// m_total keeps the value as given, but rows only grow: a negative total counts as 0 and never
// shrinks m_rows.
void CCallRecordModel::SetTotal(qint64 total)
{
    m_total = total;
    const int rows = int(std::min<qint64>(std::max<qint64>(total, 0), std::numeric_limits<int>::max()));
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    emit TotalChanged();
}

// Returns nullptr for an index out of range, a block never allocated, or a row whose first cell is
// kUnread; SetRows writes all columns of a row at once, so the first cell tells whether the row
// was read.
const qint64* CCallRecordModel::Cell(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= int(m_kinds.size()))
        return nullptr;
    const auto it = m_blocks.find(row / m_blockSize);
    if (it == m_blocks.end())
        return nullptr;
    const qint64* rowCells = it->second.data() + size_t(row % m_blockSize) * m_kinds.size();
    return rowCells[0] == kUnread ? nullptr : rowCells + column;
}

bool CCallRecordModel::IsRead(int row) const
{
    return Cell(row, 0) != nullptr;
}

// Const because data() calls it, so it changes only mutable members. The block moves to the newest
// end, and only the 16 newest wishes are kept. m_signalled lets one queued RowsWanted be posted
// until it runs.
void CCallRecordModel::Want(int block) const
{
    if (m_requested.contains(block))
        return;
    m_wanted.removeAll(block);
    m_wanted << block;
    while (m_wanted.size() > kMaxWanted)
        m_wanted.removeFirst();
    if (!m_signalled) {
        m_signalled = true;
        auto* self = const_cast<CCallRecordModel*>(this);
        QMetaObject::invokeMethod(
            self,
            [self] {
                self->m_signalled = false;
                emit self->RowsWanted();
            },
            Qt::QueuedConnection);
    }
}

// Takes wishes newest first, dropping any already requested or whose rows are all read, and marks
// the returned block as requested; -1 once the list is used up.
int CCallRecordModel::NextWanted()
{
    while (!m_wanted.isEmpty()) {
        const int block = m_wanted.takeLast();
        if (m_requested.contains(block))
            continue;
        const int first = block * m_blockSize;
        // The last block may be short, so the read check stops at m_rows.
        const int end = std::min(first + m_blockSize, m_rows);
        bool read = true;
        for (int r = first; r < end && read; ++r)
            read = IsRead(r);
        if (read)
            continue;
        m_requested.insert(block);
        return block;
    }
    return -1;
}

void CCallRecordModel::Unrequest(int block)
{
    m_requested.remove(block);
}

// Returns null for an unread row or a NULL cell, otherwise the cell decoded by its column's kind.
QVariant CCallRecordModel::Value(int row, int column) const
{
    const qint64* p = Cell(row, column);
    if (!p || *p == kNull)
        return {};
    const qint64 cell = *p;
    switch (m_kinds[size_t(column)]) {
    case Kind::Integer:
        return cell;
    case Kind::DateTime:
        return QDateTime(QDate::fromJulianDay(cell / kMsPerDay),
                         QTime::fromMSecsSinceStartOfDay(int(cell % kMsPerDay)));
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
    // An unread row shows an empty string and wishes for its block.
    if (role == Qt::DisplayRole) {
        if (!IsRead(index.row())) {
            Want(index.row() / m_blockSize);
            return QString();
        }
        return FieldText(Value(index.row(), index.column()));
    }
    if (role == Qt::TextAlignmentRole) {
        const Kind kind = m_kinds[size_t(index.column())];
        // Integer columns are right-aligned; the others use the view's default.
        return kind == Kind::Integer ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    }
    return {};
}

QVariant CCallRecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Every horizontal title gets the same tooltip, before any other role is looked at.
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
        return kNoSortHint;
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return m_titles.value(section);
    // Vertical headers number rows from 1.
    return section + 1;
}
