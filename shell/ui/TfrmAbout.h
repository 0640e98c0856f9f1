#pragma once

#include <QDialog>

// "О программе": picture, product name, version and the maker's line.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmAbout* frmAbout;
