#pragma once

#include "shell/ui/CChildForm.h"

#include <functional>

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QVariant>

class QPushButton;
class QSqlQueryModel;
class QTableView;
class TfrmAddZone;
class CWindowContext;

// "Зоны": which tariff group prices calls to a country, zone and index.
class TfrmZones : public CChildForm {
    Q_OBJECT
public:
    explicit TfrmZones(CWindowContext* context);
    ~TfrmZones() override;
    bool OpensMaximized() const override { return false; }

    void FormShow();
    void bAddZoneClick();
    void bUpdateZoneClick();
    void bDelZoneClick();

    // Runs the modal dialog; tests answer it here instead of a modal loop.
    std::function<int(TfrmAddZone*)> ExecDialog;

private:
    TfrmAddZone* PrepareDialog(int addMode);
    // Before a binding is added, changed or deleted: which closed months
    // (the setting closedMonths) it would change, asked about. Only the months
    // with calls to `destinations` (country and zone code, before and after
    // the edit) are summed again, with `edit` tried and rolled back.
    bool ConfirmClosedMonths(const QString& what, const QList<QPair<QVariant, QString>>& destinations,
                             const std::function<void(QSqlDatabase)>& edit);
    void RefreshZones();

    CWindowContext* m_context;
    // Parts of the window; tests find them by object name.
    QTableView* dbgZone;
    QPushButton* bAddZone;
    QPushButton* bDelZone;
    QPushButton* bUpdateZone;
    QSqlQueryModel* qZone;
    QSqlQueryModel* qTariff;
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmZones* frmZones;
