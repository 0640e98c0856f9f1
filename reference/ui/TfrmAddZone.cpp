/*
 * A modal dialog for a zone binding of country, МИ, НИ and a tariff group chosen from a model
 * passed in. The caller sets AddMode, prefills with SetTexts and SetTariffId, and may supply
 * Confirm and Write hooks. accept validates the fields, then asks Confirm, then calls Write, and
 * closes only when all three pass. The destructor clears frmAddZone when it points here.
 */
#include "reference/ui/TfrmAddZone.h"

#include "shell/db/CDbError.h"
#include "reference/CZoneStore.h"
#include "reference/ui/FieldEdit.h"
#include "shell/ui/FormWidgets.h"
#include "shell/ui/CWindowContext.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QVBoxLayout>

TfrmAddZone* frmAddZone = nullptr;

TfrmAddZone::TfrmAddZone(CWindowContext* context, QSqlQueryModel* tariffs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmAddZone"));
    Edit1 = new QLineEdit(QStringLiteral("64"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    FieldEdit::Limit(Edit1, CZoneStore::Field(CZoneStore::kCountry));
    FieldEdit::Limit(Edit2, CZoneStore::Field(CZoneStore::kZone));
    FieldEdit::Limit(Edit3, CZoneStore::Field(CZoneStore::kInd));
    dblcbTariff = new QComboBox(this);
    dblcbTariff->setObjectName(QStringLiteral("dblcbTariff"));
    // The tariff rows are copied once, at construction, with each name shown and its id kept as
    // item data; later changes to the model do not reach the list.
    for (int row = 0; row < tariffs->rowCount(); ++row) {
        const QSqlRecord r = tariffs->record(row);
        dblcbTariff->addItem(r.value(QStringLiteral("name")).toString(), r.value(QStringLiteral("id")));
    }
    // No group is chosen at the start, so TariffId gives NULL until the operator or SetTariffId
    // picks one.
    dblcbTariff->setCurrentIndex(-1);

    auto* buttons = MakeOkCancel(this, &BitBtn1, &BitBtn2);

    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->addRow(QStringLiteral("Страна"), Edit1);
    form->addRow(QStringLiteral("МИ"), Edit2);
    form->addRow(QStringLiteral("НИ"), Edit3);
    form->addRow(QStringLiteral("Тариф"), dblcbTariff);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(194, 315);
    m_context->ApplyFontSize(this);
}

TfrmAddZone::~TfrmAddZone()
{
    if (frmAddZone == this)
        frmAddZone = nullptr;
}

void TfrmAddZone::showEvent(QShowEvent* event)
{
    // The title is chosen from AddMode at each show, so AddMode must be set before the dialog is
    // shown: 1 gives the add title, and any other value gives the change title.
    setWindowTitle(AddMode == 1 ? QStringLiteral("Добавить зону") : QStringLiteral("Изменить свойства зоны"));
    QDialog::showEvent(event);
}

QString TfrmAddZone::Country() const
{
    return Edit1->text();
}

QString TfrmAddZone::Zone() const
{
    return Edit2->text();
}

QString TfrmAddZone::Ind() const
{
    return Edit3->text();
}

void TfrmAddZone::SetTexts(const QString& country, const QString& zone, const QString& ind)
{
    Edit1->setText(country);
    Edit2->setText(zone);
    Edit3->setText(ind);
}

QVariant TfrmAddZone::TariffId() const
{
    // With no item chosen, the result is a null QVariant rather than the first item's id.
    return dblcbTariff->currentIndex() < 0 ? QVariant() : dblcbTariff->currentData();
}

void TfrmAddZone::SetTariffId(const QVariant& id)
{
    // An id missing from the list makes findData return -1, which leaves no group chosen.
    dblcbTariff->setCurrentIndex(id.isNull() ? -1 : dblcbTariff->findData(id));
}

void TfrmAddZone::accept()
{
    // Without a group the binding would price nothing: ask for one.
    CZoneStore::FieldIndex bad = CZoneStore::kCountry;
    if (const QString problem = CZoneStore::Validate(Edit1->text(), Edit2->text(), Edit3->text(), TariffId(), &bad);
        !problem.isEmpty()) {
        m_context->Dialogs().Message(this, ProgramCaption(), problem, CUserDialogs::Icon::None);
        // Indexed by the field Validate reports, so this order must follow CZoneStore's field
        // order, with the group combo last.
        QWidget* fields[] = {Edit1, Edit2, Edit3, dblcbTariff};
        FieldEdit::Point(fields[bad]);
        return;
    }
    if (Confirm && !Confirm(this))
        return;
    // Without a Write hook, the dialog closes without writing anything itself.
    if (Write) {
        try {
            if (const QString problem = Write(this); !problem.isEmpty()) {
                m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), problem, CUserDialogs::Icon::Error);
                return;
            }
        } catch (const CDbError& e) {
            m_context->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                         CFieldRules::ServerRefused(QStringLiteral("Зона не записана"), e.Text()),
                                         CUserDialogs::Icon::Error);
            return;
        }
    }
    QDialog::accept();
}
