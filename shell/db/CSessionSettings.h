#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>

class CLogFile;

// Session variables of the server (e.g. join_cache_level) changed for one
// statement only: the values in force are read first and put back after it,
// also when it fails or is cancelled, so every other statement of the session
// runs with the plan and row order it always had.
class CSessionSettings {
public:
    struct Setting {
        QString name; // a server variable; letters, digits and '_' only
        QVariant value;
    };

    CSessionSettings(QSqlDatabase db, QList<Setting> settings, CLogFile* log);

    // Runs `work` with the settings in force. A failure of `work` is passed on
    // after the old values are back; a failure to read or set them throws
    // CDbError before `work` runs, one to restore them after it.
    void Around(const std::function<void()>& work);

    // The value of a session variable; throws CDbError.
    static QVariant Value(QSqlDatabase db, const QString& name);

private:
    void Set(const QString& name, const QVariant& value);

    QSqlDatabase m_db;
    QList<Setting> m_settings;
    CLogFile* m_log;
};
