/*
 * Scales a window to the configured font size and holds the program's caption, built once on first
 * use.
 */
#include "shell/ui/CWindowContext.h"

#include "shell/ui/FontScaler.h"

void CWindowContext::ApplyFontSize(QWidget* form) const
{
    FontScaler::Apply(form, Settings().fontSize);
}

const QString& ProgramCaption()
{
    static const QString caption = QStringLiteral("Тарификация и статистика ТИВАР");
    return caption;
}
