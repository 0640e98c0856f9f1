/*
 * Shows a list of centres in one grid and the indexes of the current centre in a side grid, with
 * toolbar buttons that add, change and delete either. The centre list is a query model loaded from
 * CCuesStore's list statement. Each move of the current centre calls dsGetDataChange, which runs
 * the index statement for CurrentId and copies the resulting rows into a standard item model.
 * Every button handler runs its work inside Guarded with its own failure message, writes through a
 * CCuesStore, and then reloads with RefreshCentres or dsGetDataChange so the grids show what the
 * database now holds. AfterFailure, an override of the base form, reloads the list while keeping
 * the current centre.
 */
#include "reference/ui/TfrmCues.h"

#include "reference/CCuesStore.h"
#include "shell/db/CDbError.h"
#include "shell/db/CSqlRunner.h"
#include "shell/ui/UiMessages.h"
#include "shell/ui/RecordGrid.h"
#include "reference/ui/TfrmAddCues.h"
#include "reference/ui/TfrmAddCuesIndex.h"
#include "shell/ui/CWindowContext.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// The destructor clears this pointer only when it still points at the form being destroyed.
TfrmCues* frmCues = nullptr;

namespace {

// Builds a text-only tool button owned by the bar and gives it an object name, so it can be found
// by that name.
QToolButton* AddButton(QToolBar* bar, const char* name, const QString& text)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(button);
    return button;
}

} // namespace

TfrmCues::TfrmCues(CWindowContext* context)
    : CChildForm(context, nullptr)
    , ExecDialog([](QDialog* d) { return d->exec(); })
    , m_context(context)
{
    setObjectName(QStringLiteral("frmCues"));
    setWindowTitle(QStringLiteral("Справочник ЦУЭСов"));
    qGet = new QSqlQueryModel(this);
    qGet->setObjectName(QStringLiteral("qGet"));
    // One column and no rows to start, because each index row is a single text.
    qIndex = new QStandardItemModel(0, 1, this);
    qIndex->setObjectName(QStringLiteral("qIndex"));
    qIndex->setHorizontalHeaderLabels({QStringLiteral("Индексы ЦУЭСа")});

    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    DBGrid1 = RecordGrid::Make(panel1, "DBGrid1");
    DBGrid1->setAccessibleName(QStringLiteral("ЦУЭСы"));
    DBGrid1->setModel(qGet);
    auto* toolBar1 = new QToolBar(panel1);
    toolBar1->setObjectName(QStringLiteral("ToolBar1"));
    tbAddCues = AddButton(toolBar1, "tbAddCues", QStringLiteral("Добавить"));
    toolBar1->addSeparator();
    tbDeleteCues = AddButton(toolBar1, "tbDeleteCues", QStringLiteral("Удалить"));
    toolBar1->addSeparator();
    tbUpdateCues = AddButton(toolBar1, "tbUpdateCues", QStringLiteral("Изменить"));
    auto* layout1 = new QVBoxLayout(panel1);
    layout1->setContentsMargins(0, 0, 0, 0);
    layout1->addWidget(DBGrid1, 1);
    layout1->addWidget(toolBar1);

    auto* panel2 = new QWidget(this);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setFixedWidth(218);
    DBGrid2 = RecordGrid::Make(panel2, "DBGrid2");
    DBGrid2->setAccessibleName(QStringLiteral("Индексы ЦУЭСа"));
    DBGrid2->setModel(qIndex);
    auto* toolBar2 = new QToolBar(panel2);
    toolBar2->setObjectName(QStringLiteral("ToolBar2"));
    tbAddIndex = AddButton(toolBar2, "tbAddIndex", QStringLiteral("Добавить"));
    tbDeleteIndex = AddButton(toolBar2, "tbDeleteIndex", QStringLiteral("Удалить"));
    // Read aloud, the two bars' buttons say what they act on.
    tbAddCues->setAccessibleName(QStringLiteral("Добавить ЦУЭС"));
    tbDeleteCues->setAccessibleName(QStringLiteral("Удалить ЦУЭС"));
    tbUpdateCues->setAccessibleName(QStringLiteral("Изменить ЦУЭС"));
    tbAddIndex->setAccessibleName(QStringLiteral("Добавить индекс ЦУЭС"));
    tbDeleteIndex->setAccessibleName(QStringLiteral("Удалить индекс ЦУЭС"));
    auto* layout2 = new QVBoxLayout(panel2);
    layout2->setContentsMargins(0, 0, 0, 0);
    layout2->addWidget(DBGrid2, 1);
    layout2->addWidget(toolBar2);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel1, 1);
    layout->addWidget(panel2);
    resize(714, 490);

    connect(tbAddCues, &QToolButton::clicked, this, &TfrmCues::tbAddCuesClick);
    connect(tbDeleteCues, &QToolButton::clicked, this, &TfrmCues::tbDeleteCuesClick);
    connect(tbUpdateCues, &QToolButton::clicked, this, &TfrmCues::tbUpdateCuesClick);
    connect(tbAddIndex, &QToolButton::clicked, this, &TfrmCues::tbAddIndexClick);
    connect(tbDeleteIndex, &QToolButton::clicked, this, &TfrmCues::tbDeleteIndexClick);
    m_context->ApplyFontSize(this);
    // A failing first query ends the creation, as any menu command's failure does.
    RefreshCentres(-1);
    // Connected only after the first RefreshCentres, so the initial index list comes from
    // SelectCentre's own call to dsGetDataChange.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmCues::dsGetDataChange);
}

TfrmCues::~TfrmCues()
{
    if (frmCues == this)
        frmCues = nullptr;
}

qint64 TfrmCues::CurrentId() const
{
    const QModelIndex current = DBGrid1->currentIndex();
    // Reads the "id" field of the grid's current row; with no current row, for example on an empty
    // list, it gives -1.
    return current.isValid() ? qGet->record(current.row()).value(QStringLiteral("id")).toLongLong() : -1;
}

void TfrmCues::SelectCentre(qint64 id)
{
    // The scan keeps the last matching row, and with no match the row stays 0. For example, id -1
    // on a three-row list selects row 0. On an empty list nothing is selected, but the index list
    // is still reloaded, with id -1.
    int row = 0;
    for (int r = 0; r < qGet->rowCount(); ++r)
        if (qGet->record(r).value(QStringLiteral("id")).toLongLong() == id)
            row = r;
    if (qGet->rowCount() > 0)
        DBGrid1->setCurrentIndex(qGet->index(row, 1));
    dsGetDataChange();
}

void TfrmCues::RefreshCentres(qint64 keepId)
{
    // Reloads the whole list, shows only the description and destindex columns at fixed widths,
    // and then puts the cursor back on keepId.
    RecordGrid::Load(qGet,
                     CSqlRunner(m_context->DBCountry(), nullptr).Open(QString::fromLatin1(CCuesStore::kListStatement)));
    RecordGrid::ShowColumns(
        DBGrid1, qGet, qGet->record(),
        {{"description", QStringLiteral("Описание"), 228}, {"destindex", QStringLiteral("Индекс назначения"), 184}});
    SelectCentre(keepId);
}

void TfrmCues::dsGetDataChange()
{
    // With no current centre the id is -1, and the statement is still run with that value.
    const qint64 id = CurrentId();
    QSqlQuery q =
        CSqlRunner(m_context->DBCountry(), nullptr).Open({QString::fromLatin1(CCuesStore::kIndexStatement), {id}});
    // Clearing by row count drops the old rows but keeps the header label set in the constructor.
    qIndex->setRowCount(0);
    while (q.next()) {
        auto* item = new QStandardItem(q.value(0).toString());
        item->setEditable(false);
        qIndex->appendRow(item);
    }
    DBGrid2->setColumnWidth(0, 167);
    // The first index becomes current so that delete has a row to act on.
    if (qIndex->rowCount() > 0)
        DBGrid2->setCurrentIndex(qIndex->index(0, 0));
}

// CurrentId is read before the reload, since the reload replaces the rows the current index points
// into.
void TfrmCues::AfterFailure()
{
    // What the server holds now, also after a half-done action.
    RefreshCentres(CurrentId());
}

void TfrmCues::tbAddCuesClick()
{
    Guarded(UiMessages::AddCentreFailed(), [this] {
        // Checks the connection before the dialog opens, so a lost connection fails before the
        // operator types anything.
        CSqlRunner::EnsureConnected(m_context->DBCountry());
        // The unique_ptr deletes the dialog on every way out of the lambda: a cancel, empty texts,
        // or a thrown failure.
        std::unique_ptr<TfrmAddCues> dialog(new TfrmAddCues(m_context, QStringLiteral("Добавить ЦУЭС"), this));
        dialog->setFont(font());
        if (ExecDialog(dialog.get()) != QDialog::Accepted)
            return;
        const QString destindex = dialog->DestIndex();
        const QString description = dialog->Description();
        // If either text is empty, nothing is written and no message is shown.
        if (destindex.isEmpty() || description.isEmpty())
            return;
        CCuesStore(m_context->DBCountry(), &m_context->Log()).AddCentre(destindex, description);
        // The new centre is the current row: the one of these texts with the highest id.
        RefreshCentres(CurrentId());
        // Picks the highest id among rows with both texts; for example, ids 4 and 9 give 9. If no
        // row matches, the cursor stays where the refresh left it.
        qint64 added = -1;
        for (int r = 0; r < qGet->rowCount(); ++r) {
            const QSqlRecord row = qGet->record(r);
            if (row.value(QStringLiteral("destindex")).toString() == destindex &&
                row.value(QStringLiteral("description")).toString() == description)
                added = std::max(added, row.value(QStringLiteral("id")).toLongLong());
        }
        if (added >= 0)
            SelectCentre(added);
    });
}

void TfrmCues::tbUpdateCuesClick()
{
    // Change, delete and add-index all do nothing on an empty list, because they read the current
    // row.
    if (qGet->rowCount() == 0)
        return;
    Guarded(UiMessages::EditCentreFailed(), [this] {
        // The id and texts are read before the dialog runs, and the write uses this id.
        const qint64 id = CurrentId();
        const QSqlRecord r = qGet->record(DBGrid1->currentIndex().row());
        std::unique_ptr<TfrmAddCues> dialog(new TfrmAddCues(m_context, QStringLiteral("Изменить ЦУЭС"), this));
        dialog->setFont(font());
        dialog->SetTexts(r.value(QStringLiteral("destindex")).toString(),
                         r.value(QStringLiteral("description")).toString());
        if (ExecDialog(dialog.get()) != QDialog::Accepted)
            return;
        const QString destindex = dialog->DestIndex();
        const QString description = dialog->Description();
        if (destindex.isEmpty() || description.isEmpty())
            return;
        // The centre the dialog was opened on, whatever moved meanwhile.
        CCuesStore(m_context->DBCountry(), &m_context->Log()).ChangeCentre(id, destindex, description);
        RefreshCentres(id);
    });
}

void TfrmCues::tbDeleteCuesClick()
{
    if (qGet->rowCount() == 0)
        return;
    Guarded(UiMessages::DeleteCentreFailed(), [this] {
        const qint64 id = CurrentId();
        const QString description =
            qGet->record(DBGrid1->currentIndex().row()).value(QStringLiteral("description")).toString();
        CCuesStore store(m_context->DBCountry(), &m_context->Log());
        // The operator is asked only when the centre still has indexes; a centre with none is
        // deleted without a question.
        const int count = store.IndexCount(id);
        if (count > 0 &&
            !m_context->Dialogs().Question(nullptr, QStringLiteral("Внимание"), CCuesStore::DeleteQuestion(count)))
            return;
        store.DeleteCentre(id, description, count);
        // -1 matches no id, so the cursor goes to the first row.
        RefreshCentres(-1);
    });
}

void TfrmCues::tbAddIndexClick()
{
    if (qGet->rowCount() == 0)
        return;
    Guarded(UiMessages::AddCentreIndexFailed(), [this] {
        const qint64 id = CurrentId();
        std::unique_ptr<TfrmAddCuesIndex> dialog(
            new TfrmAddCuesIndex(m_context, QStringLiteral("Добавить индекс ЦУЭС"), this));
        dialog->setFont(font());
        const QSqlRecord centre = qGet->record(DBGrid1->currentIndex().row());
        dialog->SetCentre(centre.value(QStringLiteral("description")).toString(),
                          centre.value(QStringLiteral("destindex")).toString());
        if (ExecDialog(dialog.get()) != QDialog::Accepted)
            return;
        const QString ind = dialog->Ind();
        if (ind.isEmpty())
            return;
        // AddIndex returns refusal text, which is empty when the index was accepted. The indexes
        // are reloaded before any message, so the grid shows the stored state either way.
        const QString refused = CCuesStore(m_context->DBCountry(), &m_context->Log()).AddIndex(id, ind);
        dsGetDataChange();
        if (!refused.isEmpty())
            m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), refused, CUserDialogs::Icon::Error);
    });
}

void TfrmCues::tbDeleteIndexClick()
{
    // The current index is checked here and captured by value, and its row picks the text that is
    // deleted.
    const QModelIndex current = DBGrid2->currentIndex();
    if (qIndex->rowCount() == 0 || !current.isValid())
        return;
    Guarded(UiMessages::DeleteCentreIndexFailed(), [this, current] {
        const QString ind = qIndex->item(current.row(), 0)->text();
        // The index is deleted by the current centre's id together with its text.
        CCuesStore(m_context->DBCountry(), &m_context->Log()).DeleteIndex(CurrentId(), ind);
        dsGetDataChange();
    });
}
