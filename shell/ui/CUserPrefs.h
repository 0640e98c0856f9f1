#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

class QSettings;
class QWidget;

// What the user arranges, kept between runs in the user's own configuration
// folder (~/.config/pricel/pricel.conf), never in pricel.ini.
// One store for the whole program; QSettings writes it back lazily, Sync
// forces it (the grids and windows call it when they close).
class CUserPrefs {
public:
    static QSettings& Store();
    // Keeps the settings in this file instead (tests; an empty path goes
    // back to the user's folder). The current store is written first.
    static void UseFile(const QString& path);
    // False when the file could not be written.
    static bool Sync();

    static QVariant Value(const QString& key, const QVariant& fallback = {});
    static void SetValue(const QString& key, const QVariant& value);

    // A window's size and place (and, for a main window, its bars), under its name.
    static void SaveGeometry(const QWidget* window, const QString& name);
    // False when nothing was kept or it did not fit: the window keeps its own.
    static bool RestoreGeometry(QWidget* window, const QString& name);

    // The statement window's last subscriber (its key) and page.
    static void SetLastSubscriber(const QVariant& key);
    static QVariant LastSubscriber();
    static void SetLastPage(int page);
    static int LastPage(int fallback = 0);

    // The last folder an export of this kind went to ("dbf", "xlsx", "csv").
    static void SetLastFolder(const QString& kind, const QString& filePath);
    static QString LastFolder(const QString& kind);
    // The file name to propose: `name` in the last folder of the kind
    // (the user's home when none was kept or it is gone).
    static QString ProposedPath(const QString& kind, const QString& name);
    // A period as part of a file name: "2026-01" for a whole calendar month,
    // "2026-01-05_2026-01-20" otherwise.
    static QString PeriodName(const QDate& from, const QDate& to);

    // The width the user gave a column of a grid, by the window's and the
    // grid's object names and the column's field; -1 for none.
    static int ColumnWidth(const QString& window, const QString& grid, const QString& field);
    static void SetColumnWidth(const QString& window, const QString& grid, const QString& field, int width);
};
