/*
 * Non-modal dialog that adds or changes one country row: code, tariff group and name. The caller
 * fills it through RefreshGroups, SetTexts, SetCaption and Load, then shows it with Open.
 * bAddCClick validates the input with CCountryStore and writes through Add when the edit mode is
 * 0, or through Change otherwise. On success it emits RowsChanged and hides. The destructor resets
 * the global frmAddCountry only when it still points at this dialog.
 */
#include "reference/ui/TfrmAddCountry.h"

#include "reference/CCountrySync.h"
#include "shell/db/CDbError.h"
#include "reference/ui/FieldEdit.h"
#include "shell/db/CSqlRunner.h"
#include "shell/ui/CWindowContext.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

TfrmAddCountry* frmAddCountry = nullptr;

TfrmAddCountry::TfrmAddCountry(CWindowContext* context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmAddCountry"));
    setWindowTitle(QStringLiteral("frmAddCountry"));
    setModal(false);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    dblcbGroup = new QComboBox(this);
    dblcbGroup->setObjectName(QStringLiteral("dblcbGroup"));
    dblcbGroup->setPlaceholderText(QStringLiteral("выберите группу"));
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    // The country code and name boxes take their length and character rules from the store's field
    // definitions.
    FieldEdit::Limit(Edit1, CCountryStore::Field(CCountryStore::kCountry));
    FieldEdit::Limit(Edit3, CCountryStore::Field(CCountryStore::kName));
    bAddC = new QPushButton(QStringLiteral("Добавить"), this);
    bAddC->setObjectName(QStringLiteral("bAddC"));
    bCancelC = new QPushButton(QStringLiteral("Отмена"), this);
    bCancelC->setObjectName(QStringLiteral("bCancelC"));
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->addRow(QStringLiteral("Страна"), Edit1);
    form->addRow(QStringLiteral("Группа"), dblcbGroup);
    form->addRow(QStringLiteral("Имя"), Edit3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bAddC);
    buttons->addWidget(bCancelC);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // In the order on screen.
    setTabOrder(Edit1, dblcbGroup);
    setTabOrder(dblcbGroup, Edit3);
    setTabOrder(Edit3, bAddC);
    setTabOrder(bAddC, bCancelC);
    resize(168, 285);
    connect(bAddC, &QPushButton::clicked, this, &TfrmAddCountry::bAddCClick);
    connect(bCancelC, &QPushButton::clicked, this, &TfrmAddCountry::bCancelCClick);
    m_context->ApplyFontSize(this);
}

TfrmAddCountry::~TfrmAddCountry()
{
    // Only the dialog still held by the global clears it, so destroying another instance leaves
    // the global as it is.
    if (frmAddCountry == this)
        frmAddCountry = nullptr;
}

void TfrmAddCountry::RefreshGroups(const QString& chooseId)
{
    dblcbGroup->clear();
    QSqlQuery q = CSqlRunner(m_context->DBTariff(), nullptr)
                      .Open(QStringLiteral("select\n  id, \n  name\nfrom \n  group_tariff\norder by id"));
    // A country the switch's list brought in has group 0: shown as such and
    // kept unless the operator picks a group, never replaced by the first one.
    dblcbGroup->addItem(QStringLiteral("(без группы)"), 0);
    while (q.next())
        dblcbGroup->addItem(q.value(1).toString(), q.value(0));
    // An empty id leaves nothing selected, so GroupId returns a null QVariant until the operator
    // picks a group.
    if (chooseId.isEmpty()) {
        dblcbGroup->setCurrentIndex(-1);
        return;
    }
    // A chooseId that is not a number parses to 0 and so selects the no-group entry added above.
    int at = dblcbGroup->findData(chooseId.toInt());
    if (at < 0) {
        // A group deleted since: its number stays until another is picked.
        dblcbGroup->addItem(QStringLiteral("группа %1 (нет в списке)").arg(chooseId), chooseId.toInt());
        at = dblcbGroup->count() - 1;
    }
    dblcbGroup->setCurrentIndex(at);
}

QVariant TfrmAddCountry::GroupId() const
{
    // Index -1 means no choice at all, which is kept apart from the no-group entry whose data is
    // 0.
    return dblcbGroup->currentIndex() < 0 ? QVariant() : dblcbGroup->currentData();
}

void TfrmAddCountry::Open()
{
    show();
    // It opens on its first field, also when it was open already.
    activateWindow();
    Edit1->setFocus(Qt::OtherFocusReason);
}

void TfrmAddCountry::SetCaption(const QString& caption, const QString& confirm)
{
    setWindowTitle(caption);
    bAddC->setText(confirm);
}

void TfrmAddCountry::SetTexts(const QString& country, const QString& name)
{
    Edit1->setText(country);
    Edit3->setText(name);
}

void TfrmAddCountry::Load(int editMode, int rowId)
{
    m_editMode = editMode;
    m_rowId = rowId;
}

void TfrmAddCountry::bAddCClick()
{
    const QString country = Edit1->text();
    const QString name = Edit3->text();
    // Validate reports the field at fault through bad, used below as an index into Edit1,
    // dblcbGroup, Edit3. It starts at kCountry in case Validate leaves it unset.
    CCountryStore::FieldIndex bad = CCountryStore::kCountry;
    if (const QString problem = CCountryStore::Validate(country, GroupId(), name, &bad); !problem.isEmpty()) {
        m_context->Dialogs().Message(this, ProgramCaption(), problem, CUserDialogs::Icon::None);
        QWidget* fields[] = {Edit1, dblcbGroup, Edit3};
        FieldEdit::Point(fields[bad]);
        return;
    }
    CCountryStore store(m_context->DBTariff(), &m_context->Log());
    try {
        QString refused;
        // Mode 0 adds a new row; any other mode changes row m_rowId. Add returns its refusal as
        // text, while Change reports it through refused.
        if (m_editMode == 0) {
            refused = store.Add(country, GroupId(), name);
        } else if (!store.Change(m_rowId, country, GroupId(), name, &refused) && refused.isEmpty()) {
            m_context->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                         QStringLiteral("Страна, открытая для изменения, уже удалена (возможно, другим "
                                                        "оператором): изменение не записано."),
                                         CUserDialogs::Icon::Error);
            emit RowsChanged();
            return;
        }
        if (!refused.isEmpty()) {
            // The dialog keeps what was typed, to be corrected.
            m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), refused, CUserDialogs::Icon::Error);
            FieldEdit::Point(Edit1);
            return;
        }
    } catch (const CDbError& e) {
        // A database error keeps the dialog open with what was typed and emits nothing.
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                     CFieldRules::ServerRefused(QStringLiteral("Страна не записана"), e.Text()),
                                     CUserDialogs::Icon::Error);
        return;
    }
    // Only a write that went through reaches here, and the caller hears of it before the dialog
    // hides.
    emit RowsChanged();
    hide();
}

void TfrmAddCountry::bCancelCClick()
{
    // Cancel only hides the dialog, so the typed text remains for the next Open unless the caller
    // sets it again.
    hide();
}
