#include "FieldText.h"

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

QString DateText(const QDate& date)
{
    if (!date.isValid() || date.year() < 0 || date.year() > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    QString text(10, Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(text.data());
    PutDigits(p, date.year(), 4);
    *p++ = u'-';
    PutDigits(p, date.month(), 2);
    *p++ = u'-';
    PutDigits(p, date.day(), 2);
    return text;
}

QString TimeText(const QTime& time)
{
    if (!time.isValid())
        return time.toString(QStringLiteral("HH:mm:ss"));
    QString text(8, Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(text.data());
    PutDigits(p, time.hour(), 2);
    *p++ = u':';
    PutDigits(p, time.minute(), 2);
    *p++ = u':';
    PutDigits(p, time.second(), 2);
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
        const QDateTime dateTime = value.toDateTime();
        const QDate date = dateTime.date();
        const QTime time = dateTime.time();
        if (!date.isValid() || !time.isValid() || date.year() < 0 || date.year() > 9999)
            return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return DateText(date) + QLatin1Char(' ') + TimeText(time);
    }
    case QMetaType::QDate:
        return DateText(value.toDate());
    case QMetaType::QTime:
        return TimeText(value.toTime());
    default:
        return value.toString();
    }
}
