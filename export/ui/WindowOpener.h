#pragma once

#include "export/CSpreadsheetOpener.h"
#include "shell/ui/CWindowContext.h"

#include <memory>

// The opener of a window's workbooks. A program that starts but cannot show
// the workbook says so later; the frame tells it, since the window may be
// closed by then.
inline std::shared_ptr<CSpreadsheetOpener> WindowOpener(CWindowContext* context)
{
    auto opener = std::make_shared<CSpreadsheetOpener>(context->Settings().spreadsheet, context->Settings().exportDir);
    opener->SetReport(context->Frame(), [context](const QString& text) {
        context->Dialogs().Message(context->Frame(), QStringLiteral("Ошибка"), text, CUserDialogs::Icon::Error);
    });
    return opener;
}
