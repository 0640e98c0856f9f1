/*
 * A non-modal dialog that writes a tariff group. Load sets the add or change mode and the target
 * row id, SetTexts fills the fields, Open shows the dialog, and bAddGClick validates, writes and
 * reports. In change mode, a new impulse count first goes through a closed-month question that can
 * update the stored count and the letters. After a write it emits RowsChanged, plus GroupAdded on
 * an add, and hides; the destructor clears frmAddGroup when it points here.
 */
#include "reference/ui/TfrmAddGroup.h"
#include "reference/ui/ClosedMonthQuestion.h"
#include "shell/db/CSqlRunner.h"

#include "shell/db/CDbError.h"
#include "reference/CGroupStore.h"
#include "reference/ui/FieldEdit.h"
#include "shell/ui/CWindowContext.h"

#include <QFormLayout>
#include <QSqlQuery>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TfrmAddGroup* frmAddGroup = nullptr;

TfrmAddGroup::TfrmAddGroup(CWindowContext* context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmAddGroup"));
    setWindowTitle(QStringLiteral("Добавить тариф"));
    // Not modal, so the operator can keep working in the groups window while the dialog stays
    // open.
    setModal(false);
    auto make = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    Edit1 = make("Edit1");
    Edit2 = make("Edit2");
    eImpulse = make("eImpulse");
    Edit3 = make("Edit3");
    // Each field is limited by the group store's rule for its column.
    FieldEdit::Limit(Edit1, CGroupStore::Field(CGroupStore::kXr));
    FieldEdit::Limit(Edit2, CGroupStore::Field(CGroupStore::kGb));
    FieldEdit::Limit(eImpulse, CGroupStore::Field(CGroupStore::kImpulses));
    FieldEdit::Limit(Edit3, CGroupStore::Field(CGroupStore::kName));
    bAddG = new QPushButton(QStringLiteral("Добавить"), this);
    bAddG->setObjectName(QStringLiteral("bAddG"));
    bCancelG = new QPushButton(QStringLiteral("Отмена"), this);
    bCancelG->setObjectName(QStringLiteral("bCancelG"));

    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->addRow(QStringLiteral("Тариф Х/Б"), Edit1);
    form->addRow(QStringLiteral("Тариф Г/Б"), Edit2);
    form->addRow(QStringLiteral("Кол-во имп."), eImpulse);
    form->addRow(QStringLiteral("Наименование"), Edit3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bAddG);
    buttons->addWidget(bCancelG);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // In the order on screen, so values typed in that order land in their fields.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, eImpulse);
    setTabOrder(eImpulse, Edit3);
    setTabOrder(Edit3, bAddG);
    setTabOrder(bAddG, bCancelG);
    resize(170, 388);

    connect(bAddG, &QPushButton::clicked, this, &TfrmAddGroup::bAddGClick);
    connect(bCancelG, &QPushButton::clicked, this, &TfrmAddGroup::bCancelGClick);
    m_context->ApplyFontSize(this);
}

TfrmAddGroup::~TfrmAddGroup()
{
    if (frmAddGroup == this)
        frmAddGroup = nullptr;
}

void TfrmAddGroup::Open(const QString& caption, const QString& confirm)
{
    show();
    // It opens on its first field, also when it was open already.
    activateWindow();
    Edit1->setFocus(Qt::OtherFocusReason);
    // The title and button text are set at every opening, because one hidden dialog is reused for
    // both adding and changing.
    setWindowTitle(caption);
    bAddG->setText(confirm);
}

void TfrmAddGroup::SetTexts(const QString& xr, const QString& gb, const QString& impulses, const QString& name)
{
    Edit1->setText(xr);
    Edit2->setText(gb);
    eImpulse->setText(impulses);
    Edit3->setText(name);
}

void TfrmAddGroup::Load(int editMode, int rowId)
{
    // Only records the mode and row; the fields keep their text until SetTexts is called.
    m_editMode = editMode;
    m_rowId = rowId;
}

void TfrmAddGroup::bAddGClick()
{
    CGroupStore::Group group{Edit1->text(), Edit2->text(), eImpulse->text(), Edit3->text()};
    CGroupStore::FieldIndex bad = CGroupStore::kXr;
    if (const QString problem = CGroupStore::Validate(group, &bad); !problem.isEmpty()) {
        m_context->Dialogs().Message(this, ProgramCaption(), problem, CUserDialogs::Icon::None);
        // The array is indexed by the field Validate reports, so its order must follow
        // CGroupStore's field order: Х/Р, Г/Б, impulses, name.
        QLineEdit* boxes[] = {Edit1, Edit2, eImpulse, Edit3};
        FieldEdit::Point(boxes[bad]);
        return;
    }
    // Validation ran on the typed texts; the normalized group is what gets compared and written
    // below.
    group = CGroupStore::Normalized(group);
    CGroupStore store(m_context->DBTariff(), &m_context->Log());
    // The centres' letters count the group's impulses: closed months' letters change with them.
    bool impulsesChange = false;
    if (m_editMode != 0) {
        try {
            QSqlQuery q = CSqlRunner(m_context->DBTariff(), &m_context->Log())
                              .Open({QStringLiteral("select imp_cnt from group_tariff where id=?"), {m_rowId}});
            // A stored 3 with a typed 5, or a NULL stored count, counts as a change; a row that no
            // longer exists gives no change, so Change below reports it as deleted.
            impulsesChange = q.next() && (q.value(0).isNull() || q.value(0).toString() != group.impulses);
        } catch (const CDbError&) {
            impulsesChange = true; // the check below says what failed
        }
    }
    // If the operator declines, nothing is written and the dialog stays open; the callback writes
    // only the new impulse count for the loaded row, on the database AskLetters passes in.
    if (impulsesChange &&
        !ClosedMonthQuestion::AskLetters(
            m_context, this, QStringLiteral("Изменение тарифа «%1» (кол-во имп. %2)").arg(group.name, group.impulses),
            [this, impulses = group.impulses](QSqlDatabase db) {
                CSqlRunner(db, &m_context->Log())
                    .Execute({QStringLiteral("update group_tariff set imp_cnt=? where id=?"), {impulses, m_rowId}});
            }))
        return;
    try {
        if (m_editMode == 0) {
            store.Add(group);
        } else if (!store.Change(m_rowId, group)) {
            m_context->Dialogs().Message(
                this, QStringLiteral("Ошибка"),
                QStringLiteral("Тариф № %1 уже удален (возможно, другим оператором): изменение "
                               "не записано.")
                    .arg(m_rowId),
                CUserDialogs::Icon::Error);
            emit RowsChanged();
            return;
        }
    } catch (const CDbError& e) {
        // The dialog stays open with its texts, so the operator can correct them.
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                     CFieldRules::ServerRefused(QStringLiteral("Тариф не записан"), e.Text()),
                                     CUserDialogs::Icon::Error);
        return;
    }
    // RowsChanged is emitted before GroupAdded, so the list is reloaded before it makes the new
    // name current.
    emit RowsChanged();
    if (m_editMode == 0)
        emit GroupAdded(group.name);
    hide();
}

void TfrmAddGroup::bCancelGClick()
{
    // Only hides the dialog, so the texts stay for the next opening.
    hide();
}
