#pragma once

#include <QString>

// Adds decimal texts exactly ("0.5000" + "1.25"), as the server's sums would:
// money totals must not drift through binary fractions. The result keeps the
// largest number of decimals seen. Empty texts (NULL) add nothing.
class CDecimalSum {
public:
    // False (and nothing added) when the text is no decimal number.
    bool Add(const QString& text);
    QString Text() const;
    bool IsEmpty() const { return !m_any; }

private:
    static constexpr int kScale = 6; // digits kept after the point
    long long m_units = 0; // the sum times 10^kScale
    int m_decimals = 0;
    bool m_any = false;
};
