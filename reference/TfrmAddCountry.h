#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class TfrmCountry;
class TfrmMain;

// Changes (EditMode 1) or adds (EditMode 0) a country of the tariff list.
// Not modal; hidden on close and reused.
class TfrmAddCountry : public QDialog {
    Q_OBJECT
public:
    TfrmAddCountry(TfrmMain* main, TfrmCountry* countries);
    ~TfrmAddCountry() override;

    // Reads the tariff groups again and chooses the one with this id (none if absent).
    void RefreshGroups(const QString& chooseId);
    QVariant GroupId() const;

    void bAddCClick();
    void bCancelCClick();

    QLineEdit* Edit1; // country code
    QComboBox* dblcbGroup;
    QLineEdit* Edit3; // name
    QPushButton* bAddC;
    QPushButton* bCancelC;

private:
    TfrmMain* m_main;
    TfrmCountry* m_countries;
};
