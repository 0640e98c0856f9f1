/*
 * Builds a row of record buttons tied to one QTableView. The four move buttons change the view's
 * current index themselves through MoveTo. The six edit buttons are made only for Kind::Edit and
 * only emit signals for the owner to act on. Each button's object name is the key Button finds it
 * by.
 */
#include "shell/ui/CNavigator.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>

CNavigator::CNavigator(QTableView* view, Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto add = [&](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        // The symbol means nothing read aloud; the grid's name tells two
        // navigators of one window apart.
        b->setAccessibleName(view->accessibleName().isEmpty() ? tip
                                                              : QStringLiteral("%1 (%2)").arg(tip, view->accessibleName()));
        // Each button is only as wide as its symbol plus 18 pixels of margin.
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(text) + 18);
        layout->addWidget(b);
        return b;
    };
    // Counts rows at click time, so the last button follows a model that is set or refilled after
    // the navigator is built.
    auto rowCount = [this] { return m_view->model() ? m_view->model()->rowCount() : 0; };
    connect(add("first", QStringLiteral("|<"), QStringLiteral("Первая запись")), &QPushButton::clicked, this,
            [this] { MoveTo(0); });
    // With no current row the index row is -1, so prior asks for -2 and next for 0; MoveTo clamps
    // both to the first row.
    connect(add("prior", QStringLiteral("<"), QStringLiteral("Предыдущая запись")), &QPushButton::clicked, this,
            [this] { MoveTo(m_view->currentIndex().row() - 1); });
    connect(add("next", QStringLiteral(">"), QStringLiteral("Следующая запись")), &QPushButton::clicked, this,
            [this] { MoveTo(m_view->currentIndex().row() + 1); });
    connect(add("last", QStringLiteral(">|"), QStringLiteral("Последняя запись")), &QPushButton::clicked, this,
            [this, rowCount] { MoveTo(rowCount() - 1); });
    if (kind == Kind::Edit) {
        connect(add("insert", QStringLiteral("+"), QStringLiteral("Вставить запись")), &QPushButton::clicked, this,
                &CNavigator::InsertClicked);
        connect(add("delete", QStringLiteral("−"), QStringLiteral("Удалить запись")), &QPushButton::clicked, this,
                &CNavigator::DeleteClicked);
        connect(add("edit", QStringLiteral("▲"), QStringLiteral("Изменить запись")), &QPushButton::clicked, this,
                &CNavigator::EditClicked);
        connect(add("post", QStringLiteral("✓"), QStringLiteral("Сохранить изменения")), &QPushButton::clicked, this,
                &CNavigator::PostClicked);
        connect(add("cancel", QStringLiteral("✗"), QStringLiteral("Отменить изменения")), &QPushButton::clicked, this,
                &CNavigator::cancelClicked);
        connect(add("refresh", QStringLiteral("↻"), QStringLiteral("Обновить")), &QPushButton::clicked, this,
                &CNavigator::refreshClicked);
    }
    // Keeps the buttons packed at the left when the strip is wider than they are.
    layout->addStretch(1);
}

// Finds a button by the object name given to add ("first", "prior", "post" and so on); the edit
// buttons exist only for Kind::Edit, so for Browse their names give null.
QPushButton* CNavigator::Button(const char* name) const
{
    return findChild<QPushButton*>(QLatin1String(name));
}

void CNavigator::MoveTo(int row)
{
    const QAbstractItemModel* model = m_view->model();
    // With no model or no rows the view is left untouched, so clamping below always has a valid
    // range.
    if (!model || model->rowCount() == 0)
        return;
    // On the edges a move goes nowhere: with 5 rows, next from row 4 asks for 5 and stays on 4.
    row = std::clamp(row, 0, model->rowCount() - 1);
    // Keeps the column the user was in; an invalid current index has column -1, so it falls back
    // to the first column.
    const int column = std::max(0, m_view->currentIndex().column());
    m_view->setCurrentIndex(model->index(row, column));
}
