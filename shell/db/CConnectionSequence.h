#pragma once

#include <QString>

#include <functional>

class CDbConnections;
class CLogFile;

// Connects the tariff database and then the call-record database, writing
// the outcome to the log and the status text. Shared by the main window and
// the batch tool so both leave the same log lines.
class CConnectionSequence {
public:
    struct Outcome {
        bool alreadyConnected = false;
        bool tariff = false;
        bool country = false;
        QString tariffError; // the server's text when the tariff database failed
        QString countryError;
    };

    static const QString kConnecting;
    static const QString kTariffOk;
    static const QString kTariffFailed; // status text; the log gets it between line feeds
    static const QString kTariffFailedBox;
    static const QString kCountryOk; // log text

    using StatusSink = std::function<void(const QString&)>;

    CConnectionSequence(CDbConnections& db, CLogFile& log, StatusSink status = {});
    Outcome Run();

private:
    void Status(const QString& text) const;

    CDbConnections& m_db;
    CLogFile& m_log;
    StatusSink m_status;
};
