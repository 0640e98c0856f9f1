#pragma once

#include <QDir>
#include <QString>

#include <cerrno>
#include <cstring>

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

// Why a system call failed: the common causes in the operator's words,
// the system's own text after them (for a search or an administrator).
inline QString SystemReason(int errorNumber)
{
    if (errorNumber == 0)
        return QStringLiteral("причина не сообщена");
    QString words;
    switch (errorNumber) {
    case ENOSPC:
        words = QStringLiteral("нет места на диске");
        break;
    case EDQUOT:
        words = QStringLiteral("превышена квота на диске");
        break;
    case EACCES:
    case EPERM:
        words = QStringLiteral("нет прав");
        break;
    case EROFS:
        words = QStringLiteral("диск только для чтения");
        break;
    case ENOENT:
        words = QStringLiteral("нет такого файла или папки");
        break;
    case ENOTDIR:
        words = QStringLiteral("нет такой папки");
        break;
    case EISDIR:
        words = QStringLiteral("это папка, а не файл");
        break;
    case EIO:
        words = QStringLiteral("ошибка ввода-вывода диска");
        break;
    case ENAMETOOLONG:
        words = QStringLiteral("слишком длинное имя");
        break;
    case EMFILE:
    case ENFILE:
        words = QStringLiteral("открыто слишком много файлов");
        break;
    case EEXIST:
        words = QStringLiteral("имя уже занято");
        break;
    case ENXIO:
        words = QStringLiteral("нет программы, читающей канал");
        break;
    case EPIPE:
        words = QStringLiteral("читающая программа закрыла канал");
        break;
    case ETIMEDOUT:
        words = QStringLiteral("истекло время ожидания");
        break;
    case ECONNREFUSED:
        words = QStringLiteral("соединение отклонено");
        break;
    default:
        break;
    }
    const QString system = QString::fromLocal8Bit(std::strerror(errorNumber));
    return words.isEmpty() ? QStringLiteral("ошибка системы: %1").arg(system)
                           : QStringLiteral("%1 (%2)").arg(words, system);
}

} // namespace Messages
