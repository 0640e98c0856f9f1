#pragma once

class QTabWidget;
class QWidget;

// The pages of a window by keyboard: Ctrl+PgDn/Ctrl+PgUp go to the next and
// previous page, Alt+1..Alt+9 to a page by its place, anywhere in `owner`.
// Ctrl+Tab (and Ctrl+Shift+Tab) stay the frame's: they switch the child
// windows as Ctrl+F6 does instead of turning the pages.
namespace PageKeys {
void Install(QTabWidget* pages, QWidget* owner);
}
