/*
 * A modal dialog for one index belonging to a centre. SetCentre may name that centre above the
 * field, and accept lets the dialog close only when the index is filled and passes the centre
 * store's check. The caller reads the typed value with Ind afterwards, while frmAddCuesIndex
 * points at the live instance.
 */
#include "reference/ui/TfrmAddCuesIndex.h"

#include "reference/CCuesStore.h"
#include "shell/ui/FormWidgets.h"
#include "shell/ui/CWindowContext.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAddCuesIndex* frmAddCuesIndex = nullptr;

TfrmAddCuesIndex::TfrmAddCuesIndex(CWindowContext* context, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmAddCuesIndex"));
    setWindowTitle(caption);
    m_centre = new QLabel(this);
    m_centre->setObjectName(QStringLiteral("CentreName"));
    m_centre->setWordWrap(true);
    // Hidden until SetCentre gives it text, so a dialog without a named centre shows no empty line
    // above the field.
    m_centre->hide();
    auto* label1 = new QLabel(QStringLiteral("Индекс принадлежащий ЦУЭС"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Limited to the store's index length, so longer input cannot be typed.
    Edit1->setMaxLength(CCuesStore::kIndLength);
    label1->setBuddy(Edit1);

    auto* buttons = MakeOkCancel(this, &BitBtn1, &BitBtn2);
    BitBtn1->setText(QStringLiteral("OK"));
    BitBtn1->setDefault(true);
    BitBtn2->setText(QStringLiteral("Отмена"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_centre);
    layout->addWidget(label1);
    layout->addWidget(Edit1);
    layout->addStretch(1);
    layout->addWidget(buttons);
    resize(252, 170);
    m_context->ApplyFontSize(this);
    frmAddCuesIndex = this;
}

TfrmAddCuesIndex::~TfrmAddCuesIndex()
{
    if (frmAddCuesIndex == this)
        frmAddCuesIndex = nullptr;
}

QString TfrmAddCuesIndex::Ind() const
{
    return Edit1->text();
}

void TfrmAddCuesIndex::SetCentre(const QString& description, const QString& destindex)
{
    // The description fills %1 and the destination index fills %2, in the order of the two
    // arguments.
    m_centre->setText(QStringLiteral("ЦУЭС: %1 (индекс назначения %2)").arg(description, destindex));
    m_centre->show();
    // Read with the field, as its label alone does not say which centre.
    Edit1->setAccessibleDescription(m_centre->text());
}

void TfrmAddCuesIndex::accept()
{
    // An empty number is said, and the dialog stays open.
    if (Edit1->text().isEmpty()) {
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Заполните поле \"Индекс принадлежащий ЦУЭС\"."),
                                     CUserDialogs::Icon::Warning);
        Edit1->setFocus();
        return;
    }
    // Runs only on a non-empty index; a message from the store keeps the dialog open with the
    // typed text.
    if (const QString problem = CCuesStore::ValidateIndex(Edit1->text()); !problem.isEmpty()) {
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), problem, CUserDialogs::Icon::Error);
        return;
    }
    QDialog::accept();
}
