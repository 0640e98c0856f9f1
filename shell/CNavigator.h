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
    void insertClicked();
    void deleteClicked();
    void editClicked();
    void postClicked();
    void cancelClicked();
    void refreshClicked();

private:
    void MoveTo(int row);

    QTableView* m_view;
};
