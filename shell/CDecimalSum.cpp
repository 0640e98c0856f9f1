/*
 * Parses each text into an integer count of millionths, with up to 12 whole digits and 6 decimals,
 * and adds it exactly. The sum is printed back with the widest decimal count seen.
 */
#include "shell/CDecimalSum.h"

#include <QRegularExpression>

bool CDecimalSum::Add(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?)([0-9]{1,12})(?:\\.([0-9]{0,6}))?\\s*$"));
    // A blank text adds nothing and leaves the sum counted as empty.
    if (text.trimmed().isEmpty())
        return true;
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    const QString fraction = m.captured(3);
    long long units = m.captured(2).toLongLong();
    for (int i = 0; i < kScale; ++i)
        units = units * 10 + (i < fraction.size() ? fraction.at(i).digitValue() : 0);
    m_units += m.captured(1) == QLatin1String("-") ? -units : units;
    m_decimals = std::max(m_decimals, static_cast<int>(fraction.size()));
    m_any = true;
    return true;
}

QString CDecimalSum::Text() const
{
    long long scale = 1;
    for (int i = 0; i < kScale; ++i)
        scale *= 10;
    const bool negative = m_units < 0;
    const long long magnitude = negative ? -m_units : m_units;
    QString text = QString::number(magnitude / scale);
    if (m_decimals > 0) {
        // "0.5000" plus "1.25" gives 1750000 with 4 decimals, printed as "1" plus ".7500".
        const QString fraction = QStringLiteral("%1").arg(magnitude % scale, kScale, 10, QLatin1Char('0'));
        text += QLatin1Char('.') + fraction.left(m_decimals);
    }
    return negative ? QLatin1Char('-') + text : text;
}
