#include "shell/ui/FormWidgets.h"

#include "shell/ui/CDateEdit.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

QDateEdit* MakeDatePicker(QWidget* parent, const char* name)
{
    auto* picker = new CDateEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setCalendarPopup(true);
    // The years a period of the data can have; the arrows stop there too.
    picker->setDateRange(QDate(CDateEdit::kFirstYear, 1, 1), QDate(CDateEdit::kLastYear, 12, 31));
    // After the popup, as the size the field asks for is measured from it.
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return picker;
}

QCheckBox* MakeCheckBox(const QString& text, const char* name, QWidget* parent, bool checked)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    return box;
}

QDialogButtonBox* MakeOkCancel(QDialog* dialog, QPushButton** ok, QPushButton** cancel)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    *ok = buttons->button(QDialogButtonBox::Ok);
    (*ok)->setObjectName(QStringLiteral("BitBtn1"));
    *cancel = buttons->button(QDialogButtonBox::Cancel);
    (*cancel)->setObjectName(QStringLiteral("BitBtn2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
