#include "CChildForm.h"

#include <QCloseEvent>

CChildForm::CChildForm(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void CChildForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}
