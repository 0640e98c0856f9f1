#pragma once

// Focus goes back after a dialog: when a dialog or message box closes, the
// widget that had the focus before it opened has it again (the button that
// opened it, the grid, the field whose input was refused), whatever window
// the platform activates next.
namespace FocusReturn {
// For every dialog from now on.
void AfterEveryDialog();
}
