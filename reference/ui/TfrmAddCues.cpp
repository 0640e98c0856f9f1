/*
 * A modal dialog that takes a centre's destination index and short description, and lets itself
 * close as accepted only once both fields are filled and pass the centre store's check. Callers
 * may prefill the fields with SetTexts and read them back with DestIndex and Description after it
 * returns, while frmAddCues points at the live instance.
 */
#include "reference/ui/TfrmAddCues.h"

#include "reference/CCuesStore.h"
#include "shell/ui/FormWidgets.h"
#include "shell/ui/CWindowContext.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAddCues* frmAddCues = nullptr;

TfrmAddCues::TfrmAddCues(CWindowContext* context, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmAddCues"));
    setWindowTitle(caption);
    auto* label1 = new QLabel(QStringLiteral("Индекс назначения"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The field lengths come from the store's own limits, so typing stops where the store would
    // refuse the value.
    Edit1->setMaxLength(CCuesStore::kDestIndexLength);
    label1->setBuddy(Edit1);
    auto* label2 = new QLabel(QStringLiteral("Краткое описание"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(CCuesStore::kDescriptionLength);
    label2->setBuddy(Edit2);

    auto* buttons = MakeOkCancel(this, &BitBtn1, &BitBtn2);
    BitBtn1->setText(QStringLiteral("OK"));
    BitBtn1->setDefault(true);
    BitBtn2->setText(QStringLiteral("Отмена"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1);
    layout->addWidget(Edit1);
    layout->addWidget(label2);
    layout->addWidget(Edit2);
    layout->addStretch(1);
    layout->addWidget(buttons);
    resize(303, 243);
    m_context->ApplyFontSize(this);
    // Set here and cleared only by this same instance's destructor, so an older dialog destroyed
    // later does not clear a newer one's pointer.
    frmAddCues = this;
}

TfrmAddCues::~TfrmAddCues()
{
    if (frmAddCues == this)
        frmAddCues = nullptr;
}

QString TfrmAddCues::DestIndex() const
{
    return Edit1->text();
}

QString TfrmAddCues::Description() const
{
    return Edit2->text();
}

void TfrmAddCues::SetTexts(const QString& destIndex, const QString& description)
{
    Edit1->setText(destIndex);
    Edit2->setText(description);
}

void TfrmAddCues::accept()
{
    // An empty field is said, and the dialog stays with what was typed.
    for (QLineEdit* edit : {Edit1, Edit2}) {
        if (!edit->text().isEmpty())
            continue;
        const QString label = edit == Edit1 ? QStringLiteral("Индекс назначения") : QStringLiteral("Краткое описание");
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Заполните поле \"%1\".").arg(label), CUserDialogs::Icon::Warning);
        edit->setFocus();
        return;
    }
    // Pasted text is cut by the fields already; this guards the store's limits all the same.
    if (const QString problem = CCuesStore::ValidateCentre(Edit1->text(), Edit2->text()); !problem.isEmpty()) {
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), problem, CUserDialogs::Icon::Error);
        return;
    }
    // Reached only when every check passed; the base accept closes the dialog with the accepted
    // result.
    QDialog::accept();
}
