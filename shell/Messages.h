#pragma once

#include <QDir>
#include <QString>

// The core's own Russian texts for the user (not those the program's
// description quotes, which stay where they are used), each written once.
namespace Messages {

// A failure the program did not foresee (an exception of no known kind).
inline QString InternalError()
{
    return QStringLiteral("Внутренняя ошибка программы");
}

// Work stopped on request before it was done.
inline QString Cancelled()
{
    return QStringLiteral("Работа прервана");
}

// A workbook whose file is whole but which no spreadsheet program showed.
inline QString WorkbookNotShown(const QString& path)
{
    return QStringLiteral("Книга сохранена в %1, но программа электронных таблиц не запустилась").arg(path);
}
inline QString WorkbookNotShown(const QString& path, const QString& program)
{
    return QStringLiteral("Книга сохранена в %1, но программа электронных таблиц %2 не запустилась.")
        .arg(QDir::toNativeSeparators(path), program);
}
inline QString WorkbookNotShown(const QString& path, const QString& program, int exitCode)
{
    return QStringLiteral("Книга сохранена в %1, но программа электронных таблиц %2 не смогла её показать "
                          "(код завершения %3).")
        .arg(QDir::toNativeSeparators(path), program)
        .arg(exitCode);
}

// A file whose writing failed without a reason of its own.
inline QString FileNotWritten(const QString& path)
{
    return QStringLiteral("Не удалось записать файл «%1»").arg(path);
}

} // namespace Messages
