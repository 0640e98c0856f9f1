/*
 * Builds the modal "О программе" dialog: a sunken panel with the window icon beside the product
 * name, version and maker lines, and an Ok button that accepts it. TfrmMain::HelpAbout1Execute
 * creates it, centres it on the frame, runs it with exec() and then deletes it.
 */
#include "shell/ui/TfrmAbout.h"

#include "shell/ui/CWindowContext.h"
#include "shell/ui/TfrmMain.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Set and cleared only by TfrmMain::HelpAbout1Execute, so it points to a dialog only while that
// dialog runs.
TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setPixmap(windowIcon().pixmap(32, 32));
    auto* productName = new QLabel(QStringLiteral("Программа статистики \nи тарификации ТИВАР"), panel);
    productName->setObjectName(QStringLiteral("ProductName"));
    auto* version = new QLabel(QStringLiteral("Версия 1.01"), panel);
    version->setObjectName(QStringLiteral("Version"));
    auto* maker = new QLabel(QStringLiteral("Группа программного обеспечения узла ТИВАР"), panel);
    maker->setObjectName(QStringLiteral("Copyright"));
    // The maker's line is the longest; it wraps to fit the fixed width.
    maker->setWordWrap(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(productName);
    texts->addWidget(version);
    texts->addWidget(maker);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(picture, 0, Qt::AlignTop);
    panelLayout->addLayout(texts, 1);

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    // As the default button, Enter closes the dialog through accept().
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    // The main frame's font size is applied after the fixed size is set; without a frame, nothing
    // is applied.
    setFixedSize(272, 191);
    if (frmMain)
        frmMain->ApplyFontSize(this);
}
