#pragma once

class QMessageBox;
class QWidget;

// Titles of dialogs and boxes shown whole: the window manager cuts a title
// longer than its window ("Доба…ариф"), so a dialog is at least as wide as
// its title with the title bar's buttons.
namespace TitleWidth {
// The width the title of `window` needs, in its font.
int Needed(const QWidget* window);
// Every dialog from now on (its title may be set late, when shown).
void FitEveryDialog();
// A message box sizes itself when shown: its layout gets room for the title.
void Fit(QMessageBox* box);
}
