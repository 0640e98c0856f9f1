#include "CChildForm.h"

#include "CApplication.h"

#include <QCloseEvent>

CChildForm::CChildForm(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void CChildForm::closeEvent(QCloseEvent* event)
{
    // A clean-up the server refuses keeps the window open, after the error box.
    try {
        FormClose();
    } catch (const std::exception& e) {
        CApplication::ShowError(QString::fromUtf8(e.what()));
        event->ignore();
        return;
    }
    event->accept();
}
