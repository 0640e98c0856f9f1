#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TfrmMain;

// One subscriber number of a centre; modal, one per command.
class TfrmAddCuesIndex : public QDialog {
    Q_OBJECT
public:
    TfrmAddCuesIndex(TfrmMain* main, const QString& caption, QWidget* parent);
    ~TfrmAddCuesIndex() override;

    QLineEdit* Edit1;
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn2; // Cancel

    void accept() override;

private:
    TfrmMain* m_main;
};
