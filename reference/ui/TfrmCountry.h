#pragma once

#include "shell/ui/CChildForm.h"

class QPushButton;
class QSqlQueryModel;
class QTableView;
class CWindowContext;

// "Страны": the tariff list of countries, brought into step with the
// switch's list each time the window opens.
class TfrmCountry : public CChildForm {
    Q_OBJECT
public:
    explicit TfrmCountry(CWindowContext* context);
    ~TfrmCountry() override;

    void bUpdateCountryClick();
    void bAddCountryClick();
    void bDelCountryClick();
    void RefreshCountries();
    // The selected row's id, or -1.
    int SelectedId() const;
    QString Field(const char* name) const;

private:
    void OpenDialog();

    CWindowContext* m_context;
    // Parts of the window; tests find them by object name.
    QTableView* dbgCountry;
    QPushButton* bAddCountry;
    QPushButton* bUpdateCountry;
    QPushButton* bDelCountry;
    QSqlQueryModel* qCountry;
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmCountry* frmCountry;
