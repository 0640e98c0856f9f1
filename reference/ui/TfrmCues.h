#pragma once

#include "shell/ui/CChildForm.h"

#include <QDialog>

#include <functional>

class QSqlQueryModel;
class QStandardItemModel;
class QTableView;
class QToolBar;
class QToolButton;
class CWindowContext;

// "Справочник ЦУЭСов": the exchange centres and the subscriber numbers of each.
class TfrmCues : public CChildForm {
    Q_OBJECT
public:
    explicit TfrmCues(CWindowContext* context);
    ~TfrmCues() override;

    void dsGetDataChange();
    void tbAddCuesClick();
    void tbDeleteCuesClick();
    void tbUpdateCuesClick();
    void tbAddIndexClick();
    void tbDeleteIndexClick();

    // Runs a modal dialog; tests answer it here instead of a modal loop.
    std::function<int(QDialog*)> ExecDialog;

    // The current centre's id, or -1 with none.
    qint64 CurrentId() const;
    // Makes the centre with this id the current one (the first one when it is gone).
    void SelectCentre(qint64 id);

private:
    void RefreshCentres(qint64 keepId);
    void AfterFailure() override;

    CWindowContext* m_context;
    // Parts of the window; tests find them by object name.
    QTableView* DBGrid1;
    QTableView* DBGrid2;
    QToolButton* tbAddCues;
    QToolButton* tbDeleteCues;
    QToolButton* tbUpdateCues;
    QToolButton* tbAddIndex;
    QToolButton* tbDeleteIndex;
    QSqlQueryModel* qGet;
    // A copy of the rows: a prepared statement's result must not outlive a lost connection.
    QStandardItemModel* qIndex;
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmCues* frmCues;
