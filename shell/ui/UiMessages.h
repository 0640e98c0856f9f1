#pragma once

#include <QDir>
#include <QString>

// The windows' own Russian texts (not those the program's description
// quotes), each written once.
namespace UiMessages {

// The caption of an error message.
inline QString ErrorCaption()
{
    return QStringLiteral("Ошибка");
}

// The status line once a workbook is whole and in place.
inline QString WorkbookSaved(const QString& path)
{
    return QStringLiteral("Книга сохранена: %1").arg(QDir::toNativeSeparators(path));
}

// Above the text of a failure that no window caught: the last resort.
inline QString ActionFailed()
{
    return QStringLiteral("Действие не выполнено.");
}

// Above the text of a window's clean-up that failed as it closed.
inline QString CloseCleanupFailed()
{
    return QStringLiteral("Окно закрыто, но завершить его работу до конца не удалось.");
}

// The actions of the windows that can fail; each is the sentence above the
// error's own text.
inline QString OpenWindowFailed()
{
    return QStringLiteral("Не удалось открыть окно.");
}
inline QString AddCentreFailed()
{
    return QStringLiteral("Не удалось добавить ЦУЭС.");
}
inline QString EditCentreFailed()
{
    return QStringLiteral("Не удалось изменить ЦУЭС.");
}
inline QString DeleteCentreFailed()
{
    return QStringLiteral("Не удалось удалить ЦУЭС.");
}
inline QString AddCentreIndexFailed()
{
    return QStringLiteral("Не удалось добавить индекс ЦУЭС.");
}
inline QString DeleteCentreIndexFailed()
{
    return QStringLiteral("Не удалось удалить индекс ЦУЭС.");
}

inline QString AddGroupFailed()
{
    return QStringLiteral("Не удалось добавить тарифную группу.");
}
inline QString EditGroupFailed()
{
    return QStringLiteral("Не удалось изменить тарифную группу.");
}
inline QString DeleteGroupFailed()
{
    return QStringLiteral("Не удалось удалить тарифную группу.");
}
inline QString AddPeriodFailed()
{
    return QStringLiteral("Не удалось добавить период цен.");
}
inline QString DeletePeriodFailed()
{
    return QStringLiteral("Не удалось удалить период цен.");
}
inline QString SavePeriodsFailed()
{
    return QStringLiteral("Не удалось сохранить периоды цен.");
}
inline QString CancelPeriodsFailed()
{
    return QStringLiteral("Не удалось отменить изменения периодов цен.");
}
inline QString RefreshPeriodsFailed()
{
    return QStringLiteral("Не удалось перечитать периоды цен.");
}
inline QString AddZoneFailed()
{
    return QStringLiteral("Не удалось добавить тарифную зону.");
}
inline QString EditZoneFailed()
{
    return QStringLiteral("Не удалось изменить тарифную зону.");
}
inline QString DeleteZoneFailed()
{
    return QStringLiteral("Не удалось удалить тарифную зону.");
}
inline QString EditCountryFailed()
{
    return QStringLiteral("Не удалось изменить страну.");
}
inline QString AddCountryFailed()
{
    return QStringLiteral("Не удалось добавить страну.");
}
inline QString DeleteCountryFailed()
{
    return QStringLiteral("Не удалось удалить страну.");
}
inline QString ReportFailed()
{
    return QStringLiteral("Не удалось сформировать отчёт.");
}
inline QString SendReportFailed()
{
    return QStringLiteral("Не удалось сформировать и отправить отчёт.");
}
inline QString SaveChartFailed()
{
    return QStringLiteral("Не удалось сохранить диаграмму.");
}
inline QString StatisticsFailed()
{
    return QStringLiteral("Не удалось рассчитать статистику.");
}
inline QString StatisticsWorkbookFailed()
{
    return QStringLiteral("Не удалось выгрузить статистику в книгу.");
}
inline QString ListsFailed()
{
    return QStringLiteral("Не удалось прочитать список для выбора.");
}
inline QString CallsFailed()
{
    return QStringLiteral("Не удалось выбрать вызовы.");
}
inline QString CallsWorkbookFailed()
{
    return QStringLiteral("Не удалось выгрузить вызовы в книгу.");
}
inline QString StatementFailed()
{
    return QStringLiteral("Не удалось рассчитать выписку.");
}
inline QString StatementWorkbookFailed()
{
    return QStringLiteral("Не удалось выгрузить выписку в книгу.");
}
inline QString SummaryFailed()
{
    return QStringLiteral("Не удалось рассчитать сводную ведомость.");
}
inline QString SummaryWorkbookFailed()
{
    return QStringLiteral("Не удалось выгрузить сводную ведомость в книгу.");
}
inline QString UnpricedWorkbookFailed()
{
    return QStringLiteral("Не удалось выгрузить нетарифицированные вызовы в книгу.");
}
inline QString DbfFailed()
{
    return QStringLiteral("Не удалось записать файл DBF.");
}

// A run asked for without the choice it needs.
inline QString NoSubscriberChosen()
{
    return QStringLiteral("Выберите абонента в поле «Абонент»: выписка строится для одного абонента.");
}

} // namespace UiMessages
