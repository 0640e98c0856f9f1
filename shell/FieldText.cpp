#include "shell/FieldText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

// Fixed-width digits written by hand: QDate/QTime::toString with a format
// goes through the locale for every value, and this runs for every field
// of a large result.
void PutDigits(char16_t*& p, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char16_t('0' + value % 10);
        value /= 10;
    }
    p += width;
}

void PutDate(char16_t*& p, int year, int month, int day)
{
    PutDigits(p, year, 4);
    *p++ = u'-';
    PutDigits(p, month, 2);
    *p++ = u'-';
    PutDigits(p, day, 2);
}

void PutTime(char16_t*& p, const QTime& time)
{
    PutDigits(p, time.hour(), 2);
    *p++ = u':';
    PutDigits(p, time.minute(), 2);
    *p++ = u':';
    PutDigits(p, time.second(), 2);
}

// "yyyy-MM-dd", with "HH:mm:ss" after a blank when a time is given; years
// that do not take four digits go the long way.
QString DateTimeText(const QDate& date, const QTime* time, const QString& format, const QVariant& value)
{
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    if (!date.isValid() || year < 0 || year > 9999 || (time && !time->isValid())) {
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(format);
        return date.toString(format);
    }
    QString text(time ? 19 : 10, Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(text.data());
    PutDate(p, year, month, day);
    if (time) {
        *p++ = u' ';
        PutTime(p, *time);
    }
    return text;
}

} // namespace

QString FieldText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        // The date and time as stored: no conversion through a time zone.
        const QDateTime& dateTime = *static_cast<const QDateTime*>(value.constData());
        const QTime time = dateTime.time();
        return DateTimeText(dateTime.date(), &time, QStringLiteral("yyyy-MM-dd HH:mm:ss"), value);
    }
    case QMetaType::QDate:
        return DateTimeText(*static_cast<const QDate*>(value.constData()), nullptr, QStringLiteral("yyyy-MM-dd"),
                            value);
    case QMetaType::QTime: {
        const QTime& time = *static_cast<const QTime*>(value.constData());
        if (!time.isValid())
            return time.toString(QStringLiteral("HH:mm:ss"));
        QString text(8, Qt::Uninitialized);
        char16_t* p = reinterpret_cast<char16_t*>(text.data());
        PutTime(p, time);
        return text;
    }
    default:
        return value.toString();
    }
}
