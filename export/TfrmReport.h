#pragma once

#include "CChildForm.h"

#include <memory>

class CDialerHandoff;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class TfrmMain;

// "Отчет": the monthly letter of an exchange centre, shown and handed to the
// dialer program "Абонент ТИВАР".
class TfrmReport : public CChildForm {
    Q_OBJECT
public:
    explicit TfrmReport(TfrmMain* main);
    ~TfrmReport() override;

    void FormCreate();
    void cbAllCuesClick();
    void bExecClick();
    void bSendClick();
    // The current centre's report into Memo_Result; false after a database error (shown).
    bool BuildReport();

    CDialerHandoff& Dialer() { return *m_dialer; }
    // The letter text as the files get it (CR LF line ends).
    const QString& ReportText() const { return m_reportText; }

    QComboBox* dblcbCuesList;
    QCheckBox* cbAllCues;
    QDateEdit* dtp;
    QPushButton* bExec;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo_Result;
    QPushButton* bSend;

private:
    void LoadCentres();
    void ShowDbError(const QString& what, const QString& text);

    TfrmMain* m_main;
    std::unique_ptr<CDialerHandoff> m_dialer;
    QString m_reportText;
};
