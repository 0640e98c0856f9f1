#pragma once

#include <QString>

class QDate;

// The names files of a result are given, saying what they hold, shared by
// the windows (workbooks, CSV, DBF, pictures) and the batch tool: the kind,
// then what it was made of, then the period ("2026-11" for a whole month).
namespace ResultNames {

// "2026-11" for a whole calendar month, "2026-11-05_2026-11-20" otherwise.
QString Period(const QDate& from, const QDate& to);
// "Выписка_141101_2026-11"
QString Statement(const QString& abonent, const QDate& from, const QDate& to);
// "Сводная_2026-11"
QString Summary(const QDate& from, const QDate& to);
// A window's caption and the period: "Статистика низовых направлений_2026-11".
QString Titled(const QString& caption, const QDate& from, const QDate& to);
// The call records: "Звонки", with the period when one was chosen, then the
// calling ("от_64-141101") and the called ("на_64") direction when chosen.
QString Calls(const QDate* from, const QDate* to, const QString& calling, const QString& called);

// A file in `folder` named `name` + "." + `suffix` that no file has yet:
// Name.xlsx, else Name_2.xlsx, Name_3.xlsx...
QString FreeFile(const QString& folder, const QString& name, const QString& suffix);

} // namespace ResultNames
