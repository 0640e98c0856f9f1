#include "shell/ui/CChildForm.h"

#include "shell/ui/CApplication.h"

#include <QCloseEvent>

CChildForm::CChildForm(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void CChildForm::closeEvent(QCloseEvent* event)
{
    if (!m_closeAgreed && !CanClose()) {
        event->ignore();
        return;
    }
    // A failing clean-up is shown but never keeps the window open: the
    // operator could not close it otherwise while the server is away.
    try {
        FormClose();
    } catch (const std::exception& e) {
        CApplication::ShowError(QString::fromUtf8(e.what()));
    }
    event->accept();
}
