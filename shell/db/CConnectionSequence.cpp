#include "shell/db/CConnectionSequence.h"

#include "shell/db/CDbConnections.h"
#include "shell/CLogFile.h"
#include "shell/EscapedText.h"

#include <QSqlDatabase>
#include <QSqlError>

const QString CConnectionSequence::kConnecting = QStringLiteral("Соединение с БД тарифов ...");
const QString CConnectionSequence::kTariffOk = QStringLiteral("Соединение с БД тарифов произведено успешно");
const QString CConnectionSequence::kTariffFailed =
    QStringLiteral("Соединение с БД тарифов не произведено. Проверте правильность ввода логина и пароля");
const QString CConnectionSequence::kTariffFailedBox =
    QStringLiteral("Невозможно соединиться с БД тарифов.\nПроверьте правильность ввода логина и пароля");
const QString CConnectionSequence::kCountryOk = QStringLiteral("\nПодключена БД стран\n");

namespace {

// Opens the connection with its session settings; on failure returns the server's message.
bool Connect(QSqlDatabase db, QString* error)
{
    return CDbConnections::Open(db, error);
}

} // namespace

CConnectionSequence::CConnectionSequence(CDbConnections& db, CLogFile& log, StatusSink status)
    : m_db(db)
    , m_log(log)
    , m_status(std::move(status))
{
}

void CConnectionSequence::Status(const QString& text) const
{
    if (m_status)
        m_status(text);
}

CConnectionSequence::Outcome CConnectionSequence::Run()
{
    Outcome out;
    if (m_db.DBTariff().isOpen()) {
        out.alreadyConnected = out.tariff = true;
        out.country = m_db.DBCountry().isOpen();
        return out;
    }
    Status(kConnecting);
    out.tariff = Connect(m_db.DBTariff(), &out.tariffError);
    if (!out.tariff) {
        // The server's text without a line break of its own, ended by the
        // failure's leading line feed: one entry, so no other process's
        // entry lands between them.
        m_log.Write(EscapedText(out.tariffError) + QLatin1Char('\n') + kTariffFailed + QLatin1Char('\n'));
        Status(kTariffFailed);
        return out;
    }
    m_log.Write(QLatin1Char('\n') + kTariffOk + QLatin1Char('\n'));
    Status(kTariffOk);
    out.country = Connect(m_db.DBCountry(), &out.countryError);
    if (out.country)
        m_log.Write(kCountryOk);
    else
        m_log.Write(EscapedText(out.countryError));
    return out;
}
