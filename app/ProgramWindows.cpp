/*
 * Ties each menu command name to the opener of its child window through CWindowCommands::Register.
 * Each opener hands the main frame's OpenChild a global window pointer and a factory that builds
 * the window on the frame's context. The ShowAbon opener also applies the configured font size to
 * the tariffs window each time it runs.
 */
#include "app/ProgramWindows.h"

#include "shell/ui/CWindowCommands.h"
#include "shell/ui/FontScaler.h"
#include "reference/ui/TfrmCountry.h"
#include "reference/ui/TfrmCues.h"
#include "stats/ui/TfrmDirections.h"
#include "reference/ui/TfrmGroups.h"
#include "shell/ui/TfrmMain.h"
#include "export/ui/TfrmReport.h"
#include "stats/ui/TfrmStat.h"
#include "billing/ui/TfrmTariffs.h"
#include "reference/ui/TfrmZones.h"

namespace {

// The common case: one window of the kind, made on first use, brought
// forward afterwards.
template <class T> void RegisterChild(const char* command, T*& pointer)
{
    // The lambda captures the pointer's address, not its current value, so each run of the command
    // reads the pointer as it stands then.
    T** slot = &pointer;
    CWindowCommands::Register(QLatin1String(command), [slot](TfrmMain& main) {
        main.OpenChild(*slot, [&main] { return new T(&main.Context()); });
    });
}

} // namespace

void RegisterProgramWindows()
{
    CWindowCommands::Register(QStringLiteral("ShowAbon"), [](TfrmMain& main) {
        main.OpenChild(frmTariffs, [&main] { return new TfrmTariffs(&main.Context()); });
        // The statement window takes the font size again each time it is shown.
        const int size = main.Settings().fontSize;
        // Zero or below, or the design size itself, leaves the font as built. Any other value,
        // such as 12, becomes the point size on every open.
        if (size > 0 && size != FontScaler::kDesignSize) {
            QFont f = frmTariffs->font();
            f.setPointSize(size);
            frmTariffs->setFont(f);
        }
    });
    RegisterChild("N2", frmViaStation);
    RegisterChild("N3", frmViaDown);
    RegisterChild("ShowStat", frmStat);
    RegisterChild("Report", frmReport);
    RegisterChild("ShowCountry", frmCountry);
    RegisterChild("ShowZone", frmZones);
    RegisterChild("ShowGroups", frmGroups);
    RegisterChild("N4", frmCues);
}
