/*
 * Dialog for adding a country to the tariff list or changing one. It offers a country code, a
 * tariff group chosen from a combo box filled from group_tariff, and a name. The Add button
 * validates the fields first. It then calls CCountryStore Add or Change depending on the main
 * window's EditMode, reloads the country list, and hides the dialog for reuse.
 */
#include "TfrmAddCountry.h"

#include "CCountrySync.h"
#include "CSqlRunner.h"
#include "TfrmCountry.h"
#include "TfrmMain.h"
#include "WindowRegistry.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

// The parent is the countries window. CustomizeWindowHint with only WindowTitleHint gives a title
// bar without its system buttons.
TfrmAddCountry::TfrmAddCountry(TfrmMain* main, TfrmCountry* countries)
    : QDialog(countries, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_main(main)
    , m_countries(countries)
{
    setObjectName(QStringLiteral("frmAddCountry"));
    setWindowTitle(QStringLiteral("frmAddCountry"));
    setModal(false);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    dblcbGroup = new QComboBox(this);
    dblcbGroup->setObjectName(QStringLiteral("dblcbGroup"));
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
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
    // Tab order runs Add, Cancel, code, name, then group, so focus starts on the buttons.
    setTabOrder(bAddC, bCancelC);
    setTabOrder(bCancelC, Edit1);
    setTabOrder(Edit1, Edit3);
    setTabOrder(Edit3, dblcbGroup);
    resize(168, 285);
    connect(bAddC, &QPushButton::clicked, this, &TfrmAddCountry::bAddCClick);
    connect(bCancelC, &QPushButton::clicked, this, &TfrmAddCountry::bCancelCClick);
    m_main->ApplyFontSize(this);
}

TfrmAddCountry::~TfrmAddCountry()
{
    // Clears the shared pointer so nothing reaches this dialog after it is destroyed.
    if (frmAddCountry == this)
        frmAddCountry = nullptr;
}

void TfrmAddCountry::RefreshGroups(const QString& chooseId)
{
    dblcbGroup->clear();
    // Each item shows the group's name and carries its id as item data; findData and GroupId rely
    // on that.
    QSqlQuery q = CSqlRunner(m_main->DBTariff(), nullptr)
                      .Open(QStringLiteral("select\n  id, \n  name\nfrom \n  group_tariff\norder by id"));
    while (q.next())
        dblcbGroup->addItem(q.value(1).toString(), q.value(0));
    // An empty id leaves nothing chosen. An id not in the list also gives -1 from findData, so no
    // group is chosen.
    dblcbGroup->setCurrentIndex(chooseId.isEmpty() ? -1 : dblcbGroup->findData(chooseId.toInt()));
}

QVariant TfrmAddCountry::GroupId() const
{
    // With nothing chosen, this returns a null QVariant rather than the data of some item.
    return dblcbGroup->currentIndex() < 0 ? QVariant() : dblcbGroup->currentData();
}

void TfrmAddCountry::bAddCClick()
{
    const QString country = Edit1->text();
    const QString name = Edit3->text();
    // Nothing is written when validation fails. The message is shown and the dialog stays open
    // with its texts.
    if (const QString problem = CCountryStore::Validate(country, GroupId(), name); !problem.isEmpty()) {
        m_main->Dialogs().Message(this, TfrmMain::kCaption, problem, CUserDialogs::Icon::None);
        return;
    }
    CCountryStore store(m_main->DBTariff(), &m_main->Log());
    if (m_main->EditMode == 0) {
        store.Add(country, GroupId(), name);
    } else {
        const int id = m_countries->SelectedId(); // the row selected now: the dialog is not modal
        // Nothing is selected in the countries window, so nothing is changed and the dialog stays
        // open.
        if (id < 0)
            return;
        store.Change(id, country, GroupId(), name);
    }
    // The list is read again after the write, before the dialog hides.
    m_countries->RefreshCountries();
    hide();
}

void TfrmAddCountry::bCancelCClick()
{
    hide();
}
