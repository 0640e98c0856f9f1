#pragma once

#include "shell/db/CStatement.h"

#include <QSqlDatabase>

class CLogFile;

// The reference stores write their log line before the statement runs; when
// the server then refuses the statement, a second line says it failed, so the
// log never shows a change that did not happen.
void LoggedExecute(QSqlDatabase db, CLogFile* log, const QString& logText, const CStatement& statement,
                   const QString& failedText);

// Whether the row with this id is still there (another operator may have deleted it).
bool RowExists(QSqlDatabase db, CLogFile* log, const char* table, int id);
