#pragma once

#include <QWidget>

class QPushButton;
class QTableView;

// The strip of record buttons under a grid: first, prior, next, last and,
// for an editable grid, insert, delete, edit, post, cancel and refresh.
class CNavigator : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Browse, Edit };
    CNavigator(QTableView* view, Kind kind, QWidget* parent = nullptr);

    QPushButton* Button(const char* name) const;

signals:
    void InsertClicked();
    void DeleteClicked();
    void EditClicked();
    void PostClicked();
    void cancelClicked();
    void refreshClicked();

private:
    void MoveTo(int row);

    QTableView* m_view;
};
