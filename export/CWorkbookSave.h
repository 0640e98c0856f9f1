#pragma once

#include <QString>

class C2Excel;
class CJobContext;

// How every filled workbook is saved, by a window's job and by the batch tool
// alike: written beside its name, the rows of its block told to the job as
// they are written (a cancelled job stops there), and put under its name only
// in the job's commit, so a cancelled job leaves no file and an older file
// is never half-replaced. Without a job it is saved the same way, uncancelled.
// Both throw CExportError, and CJobCancelled for a cancelled job.
class CWorkbookSave {
public:
    // Under a fresh name in the export folder, never over a file there (also
    // one another copy makes meanwhile); returns the file written. The
    // workbook needs an opener (C2Excel's export folder).
    static QString Fresh(C2Excel& excel, CJobContext* job);
    // In `folder` under the name SetFileName gave, beside any older file of
    // it (_2, _3...), never over one; returns the file written.
    static QString Named(C2Excel& excel, const QString& folder, CJobContext* job);
    // Under `path`, a name the user gave: an older file there is replaced whole.
    static void To(C2Excel& excel, const QString& path, CJobContext* job);
};
