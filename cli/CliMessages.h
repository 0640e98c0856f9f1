/*
 * Builds the batch tool's fixed Russian texts about its arguments, one inline function per
 * message, with QString::arg filling the placeholders. Texts that print "--%1" expect the bare
 * option name. UnknownOption, MissingValue and UnexpectedValue print their argument exactly as
 * passed, so callers include the dashes themselves.
 */
#pragma once

#include <QString>

// The batch tool's own Russian texts about its arguments, each written once.
namespace CliMessages {

// The log's entry of a command that ended with an error.
inline QString CommandFailed()
{
    return QStringLiteral("Команда завершилась с ошибкой");
}

inline QString NoCommand()
{
    return QStringLiteral("не указана команда");
}
inline QString UnknownCommand(const QString& name)
{
    // The name is shown inside guillemets exactly as the user typed it.
    return QStringLiteral("неизвестная команда «%1»").arg(name);
}
inline QString UnknownOption(const QString& option)
{
    return QStringLiteral("неизвестный параметр «%1»").arg(option);
}
inline QString MissingValue(const QString& option)
{
    return QStringLiteral("после параметра %1 нужно значение").arg(option);
}
inline QString UnexpectedValue(const QString& option)
{
    return QStringLiteral("параметр %1 не принимает значения").arg(option);
}
inline QString UnexpectedArguments(const QString& arguments)
{
    return QStringLiteral("лишние аргументы: %1").arg(arguments);
}
inline QString Required(const QString& option)
{
    return QStringLiteral("нужен параметр --%1").arg(option);
}
inline QString WantsDate(const QString& option, const QString& value)
{
    // A multi-argument arg() fills both markers in one pass, so a % sequence inside the typed
    // value is never substituted again.
    return QStringLiteral("--%1: нужна дата ГГГГ-ММ-ДД, а не «%2»").arg(option, value);
}
inline QString PeriodInverted(const QString& from, const QString& to)
{
    // Both dates appear as the user wrote them, not reformatted from the parsed values.
    return QStringLiteral("период начинается после своего конца: --from %1 позже --to %2").arg(from, to);
}
inline QString WantsYear(int first, int last, const QString& value)
{
    // The two integers are filled first and the typed text last, so any % marker in that text is
    // left as written.
    return QStringLiteral("--archive: нужен год от %1 до %2, а не «%3»").arg(first).arg(last).arg(value);
}
inline QString WantsMonth(const QString& value)
{
    return QStringLiteral("--month: нужен месяц ГГГГ-ММ, а не «%1»").arg(value);
}
inline QString WantsNumber(const QString& option, const QString& value)
{
    return QStringLiteral("--%1: нужно число, а не «%2»").arg(option, value);
}
inline QString WantsCode(const QString& option, const QString& value)
{
    return QStringLiteral("--%1: нужен код до 8 букв или цифр, а не «%2»").arg(option, value);
}
// `option` is the one given alone, and `other` is the one it needs.
inline QString Needs(const QString& option, const QString& other)
{
    return QStringLiteral("--%1 задаётся только вместе с --%2").arg(option, other);
}
inline QString FromAndTo()
{
    return QStringLiteral("--from и --to задаются только вместе");
}
inline QString WantsKind(const QString& value)
{
    return QStringLiteral("--kind: нужно station или down, а не «%1»").arg(value);
}
inline QString EitherCentreOrAll()
{
    return QStringLiteral("нужен либо --centre ID, либо --all");
}
inline QString WantsCentre(const QString& value)
{
    return QStringLiteral("--centre: нужен номер ЦУЭС (целое число), а не «%1»").arg(value);
}
inline QString WantsAbonent()
{
    return QStringLiteral("--abonent: нужны шесть цифр номера абонента (зона и индекс)");
}
inline QString WantsFileName(const QString& option)
{
    return QStringLiteral("--%1: нужно имя файла").arg(option);
}
// `what` describes the other file in words, such as the phrase ConfigurationFile returns, and
// `path` is the shared file.
inline QString SameFile(const QString& option, const QString& what, const QString& path)
{
    return QStringLiteral("--%1 называет тот же файл, что и %2: %3").arg(option, what, path);
}
inline QString ConfigurationFile()
{
    return QStringLiteral("файл настроек");
}
// `path` is the file that the option and standard output both resolve to.
inline QString StandardOutputFile(const QString& option, const QString& path)
{
    return QStringLiteral("--%1 называет файл, в который идёт стандартный вывод: %2").arg(option, path);
}
inline QString WantsOutFolder()
{
    return QStringLiteral("--out: нужна папка закрытых месяцев");
}
inline QString OutIsAFile(const QString& path)
{
    return QStringLiteral("--out называет файл, а не папку: %1").arg(path);
}

} // namespace CliMessages
