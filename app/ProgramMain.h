#pragma once

#include <QString>

#include <functional>

class TfrmMain;

// The program's run from start to end, for main() and for tests that play
// the user (`iniPath` empty: --config of the arguments, else pricel.ini as
// CSettings::SearchPaths finds it; `shown` runs once
// the frame is shown, before the event loop).
// Returns the exit status; a job whose worker would not end in time ends the
// process here, once the log is closed, without running anything further.
int RunProgram(int& argc, char** argv, const QString& iniPath = {}, const std::function<void(TfrmMain&)>& shown = {});
