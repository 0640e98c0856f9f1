/*
 * Chooses the server's error text, or the client library's when that is empty.
 */
#include "shell/db/CDbError.h"

#include <QSqlError>

QString ServerText(const QSqlError& error)
{
    const QString server = error.databaseText();
    return server.isEmpty() ? error.text() : server;
}
