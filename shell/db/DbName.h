#pragma once

#include <QString>

// Database names come from the configuration and end up inside statement
// text, so they are checked and quoted before use.
namespace DbName {

// Letters, digits, '_' and '$' only, and not empty.
bool IsValid(const QString& name);
// The name between backticks; throws CDbError when it is not valid.
QString Quoted(const QString& name);
// "`db`.table", the prefix form by which a statement names another database's table.
QString Table(const QString& database, const QString& table);

} // namespace DbName
