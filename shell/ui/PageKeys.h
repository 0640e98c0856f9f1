#pragma once

class QTabWidget;
class QWidget;

// The pages of a window by keyboard: Ctrl+PgDn/Ctrl+PgUp go to the next and
// previous page, Alt+1..Alt+9 to a page by its place, anywhere in `owner`.
// Ctrl+Tab (and Ctrl+Shift+Tab) stay the frame's: they switch the child
// windows as Ctrl+F6 does instead of turning the pages.
// A page reached by these keys puts the focus on its start (its run button,
// its first field), so Enter runs it at once.
namespace PageKeys {
void Install(QTabWidget* pages, QWidget* owner);
void SetStart(QWidget* page, QWidget* start);
}
