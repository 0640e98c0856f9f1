#include "export/CWorkbookSave.h"

#include "export/C2Excel.h"
#include "shell/jobs/CJobContext.h"

#include <functional>

namespace {

// Ties the workbook's saving to the job for one save, and unties it however
// the save ends: the workbook may outlive the job.
class JobLink {
public:
    JobLink(C2Excel& excel, CJobContext* job)
        : m_excel(excel)
        , m_linked(job != nullptr)
    {
        if (!job)
            return;
        excel.SetRowProgress([job](qint64 rows) { job->SetRows(rows); });
        excel.SetCommit([job](const std::function<void()>& putInPlace) { job->Commit(putInPlace); });
    }
    ~JobLink()
    {
        if (!m_linked)
            return;
        m_excel.SetRowProgress({});
        m_excel.SetCommit({});
    }
    JobLink(const JobLink&) = delete;
    JobLink& operator=(const JobLink&) = delete;

private:
    C2Excel& m_excel;
    bool m_linked;
};

} // namespace

QString CWorkbookSave::Fresh(C2Excel& excel, CJobContext* job)
{
    const JobLink link(excel, job);
    return excel.SaveFresh();
}

QString CWorkbookSave::Named(C2Excel& excel, const QString& folder, CJobContext* job)
{
    const JobLink link(excel, job);
    return excel.SaveNamed(folder);
}

void CWorkbookSave::To(C2Excel& excel, const QString& path, CJobContext* job)
{
    const JobLink link(excel, job);
    excel.SaveAs(path);
}
