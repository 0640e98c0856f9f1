#pragma once

#include "CChildForm.h"

#include <QDate>
#include <utility>

class CFooterGrid;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TfrmMain;

// "Выписка абоненту": the rated calls of one subscriber for a period, with
// totals, handed to a workbook; the page "Сводная" holds the summary.
class TfrmTariffs : public CChildForm {
    Q_OBJECT
public:
    explicit TfrmTariffs(TfrmMain* main);

    // The previous calendar month of `today`.
    static std::pair<QDate, QDate> DefaultPeriod(const QDate& today);
    static const QList<int> kArchiveYears;

    // Handlers, named after their controls.
    void FormCreate();
    void CheckBox_UseArchiveClick();
    void dtpBeginChange();
    void dblcbAbonentsClick();
    void bStartClick();
    void bExcelClick();

    QString StatementTitle() const { return m_title; }

    QDateEdit* dtpBegin;
    QDateEdit* dtpEnd;
    QCheckBox* CheckBox_UseArchive;
    QComboBox* ComboBox_ArchiveYear;
    QTabWidget* PC;
    QWidget* TabSheet_Abonent;
    QWidget* TabSheet_All;
    QComboBox* dblcbAbonents;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox2;
    CFooterGrid* DBGridEh_AbonStat;
    QPushButton* bStart;
    QPushButton* bExcel;

protected:
    void FormClose() override;

private:
    void CloseStatement();
    void DropWorkTables();
    int ArchiveYear() const;

    TfrmMain* m_main;
    QString m_title;
};
