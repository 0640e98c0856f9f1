#pragma once

// Registers the opener of every child window with its menu command. The
// program calls it once before the frame is shown; tests that open windows
// through the menu call it too.
void RegisterProgramWindows();
