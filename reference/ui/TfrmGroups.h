#pragma once

#include "shell/ui/CChildForm.h"

#include <QHash>

class CNavigator;
class CPeriodModel;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class CWindowContext;

// "Группы тарифов": the tariff groups above, the selected group's price
// periods below, edited in place. A period row is written when the cursor
// leaves it, as in a data grid; a row the server or the rules refuse stays
// typed and selected until it is corrected or cancelled.
class TfrmGroups : public CChildForm {
    Q_OBJECT
public:
    explicit TfrmGroups(CWindowContext* context);
    ~TfrmGroups() override;

    void FormCreate();
    void bAddGroupClick();
    void bUpdateGroupClick();
    void bDelGroupClick();
    // Writes the edited period rows of the shown group: each gets the group's
    // id, and none may end before it starts or overlap another period. False,
    // after telling why, with the refused row kept and selected.
    bool PostPeriods();
    // Whether a period row holds edits not yet written.
    bool HasPendingPeriods();

    // The selected group, or -1 with none.
    int SelectedGroupId() const;
    // The group whose periods the lower grid shows.
    int PeriodGroupId() const;
    void RefreshGroups();

protected:
    bool CanClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Before the edited periods are written: the closed months they would
    // change (the setting closedMonths names their folder), asked about.
    // True to write them.
    bool ConfirmClosedMonths();
    void OpenDialog(const QString& caption, const QString& confirm);
    void GroupChanged();
    void PeriodRowChanged(int current, int previous);
    void ShowPeriodsOf(int groupId);
    void ApplyPeriodColumns();
    void CommitEditor();
    void DropEditor();
    void SelectGroup(int id);
    void SelectPeriod(int id, int fallbackRow);
    void InsertPeriod();
    void DeletePeriod();
    void CancelPeriods();
    void RefreshPeriods();
    void UpdateNavigator();
    QString GroupField(const char* field) const;

    CWindowContext* m_context;
    bool m_busy = false; // selection moves made by the window itself
    QHash<QString, int> m_widths; // period column widths by field, kept over reloads
    // Parts of the window; tests find them by object name.
    QTableView* dsbGroups;
    QPushButton* bAddGroup;
    QPushButton* bUpdateGroup;
    QPushButton* bDelGroup;
    QTableView* DBGrid1;
    CNavigator* DBNavigator1;
    QSqlQueryModel* qGroups;
    CPeriodModel* qGroupsData;
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmGroups* frmGroups;
