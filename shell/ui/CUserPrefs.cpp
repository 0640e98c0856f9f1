/*
 * Keeps the user's preferences in one QSettings shared by the whole process. That is the native
 * per-user store by default, or an INI file chosen with UseFile. Every accessor goes through
 * Store, which creates the native store on first use. Keys fall under Windows/, Statement/,
 * Folders/ and Columns/, with their parts flattened by Part.
 */
#include "shell/ui/CUserPrefs.h"

#include "shell/ResultNames.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>

#include <memory>

namespace {

std::unique_ptr<QSettings>& Instance()
{
    // Empty until Store or UseFile fills it.
    static std::unique_ptr<QSettings> settings;
    return settings;
}

// Key parts are object and field names: a "/" would nest, so it is replaced.
QString Part(QString text)
{
    // E.g. "a/b\c" becomes "a_b_c".
    return text.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
}

} // namespace

QSettings& CUserPrefs::Store()
{
    auto& settings = Instance();
    // This also recreates the native store after UseFile was given an empty path.
    if (!settings)
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("pricel"),
                                               QStringLiteral("pricel"));
    return *settings;
}

void CUserPrefs::UseFile(const QString& path)
{
    auto& settings = Instance();
    // Writes out what the old store still holds before it is dropped.
    if (settings)
        settings->sync();
    settings.reset();
    // An empty path returns to the native store on the next Store call.
    if (!path.isEmpty())
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool CUserPrefs::Sync()
{
    QSettings& settings = Store();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QVariant CUserPrefs::Value(const QString& key, const QVariant& fallback)
{
    return Store().value(key, fallback);
}

void CUserPrefs::SetValue(const QString& key, const QVariant& value)
{
    Store().setValue(key, value);
}

void CUserPrefs::SaveGeometry(const QWidget* window, const QString& name)
{
    const QString group = QStringLiteral("Windows/") + Part(name);
    Store().setValue(group + QStringLiteral("/geometry"), window->saveGeometry());
    // Only a QMainWindow has toolbar and dock state to save.
    if (const auto* main = qobject_cast<const QMainWindow*>(window))
        Store().setValue(group + QStringLiteral("/state"), main->saveState());
}

bool CUserPrefs::RestoreGeometry(QWidget* window, const QString& name)
{
    const QString group = QStringLiteral("Windows/") + Part(name);
    const QByteArray geometry = Store().value(group + QStringLiteral("/geometry")).toByteArray();
    // False when nothing was saved under this name or Qt rejects the saved bytes.
    if (geometry.isEmpty() || !window->restoreGeometry(geometry))
        return false;
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->restoreState(Store().value(group + QStringLiteral("/state")).toByteArray());
    return true;
}

void CUserPrefs::SetLastSubscriber(const QVariant& key)
{
    Store().setValue(QStringLiteral("Statement/subscriber"), key);
}

QVariant CUserPrefs::LastSubscriber()
{
    return Store().value(QStringLiteral("Statement/subscriber"));
}

void CUserPrefs::SetLastPage(int page)
{
    Store().setValue(QStringLiteral("Statement/page"), page);
}

int CUserPrefs::LastPage(int fallback)
{
    bool ok = false;
    const int page = Store().value(QStringLiteral("Statement/page")).toInt(&ok);
    // A missing or non-numeric value gives the fallback, so a saved page 0 is still told apart
    // from no value.
    return ok ? page : fallback;
}

void CUserPrefs::SetLastFolder(const QString& kind, const QString& filePath)
{
    if (filePath.isEmpty())
        return;
    // Stores the file's folder, not the file: a save to dir/out.csv remembers dir as an absolute
    // path.
    Store().setValue(QStringLiteral("Folders/") + Part(kind), QFileInfo(filePath).absolutePath());
}

QString CUserPrefs::LastFolder(const QString& kind)
{
    const QString folder = Store().value(QStringLiteral("Folders/") + Part(kind)).toString();
    // A folder that no longer exists counts as none.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

QString CUserPrefs::ProposedPath(const QString& kind, const QString& name)
{
    const QString folder = LastFolder(kind);
    // The name joined to the last folder of this kind, or to the home folder when there is none.
    return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(name);
}

QString CUserPrefs::PeriodName(const QDate& from, const QDate& to)
{
    return ResultNames::Period(from, to);
}

namespace {
QString ColumnKey(const QString& window, const QString& grid, const QString& field)
{
    return QStringLiteral("Columns/%1/%2/%3").arg(Part(window), Part(grid), Part(field));
}
} // namespace

int CUserPrefs::ColumnWidth(const QString& window, const QString& grid, const QString& field)
{
    bool ok = false;
    const int width = Store().value(ColumnKey(window, grid, field)).toInt(&ok);
    // -1 for a missing, unreadable or non-positive width, the value CGridColumn uses for its
    // default width.
    return ok && width > 0 ? width : -1;
}

void CUserPrefs::SetColumnWidth(const QString& window, const QString& grid, const QString& field, int width)
{
    // Non-positive widths are ignored, leaving any stored width as it was.
    if (width > 0)
        Store().setValue(ColumnKey(window, grid, field), width);
}
