/*
 * Runs the Python dump script on a DBF file and parses the JSON it prints into the field and
 * record arrays; on a timeout or a non-zero exit only error is set, to the script's standard
 * error.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// A DBF file as dbfread reads it (tests/export/dump_dbf.py).
struct DbfDump {
    QJsonArray fields;
    QJsonArray records;
    QString error;

    static DbfDump Read(const QString& path)
    {
        DbfDump dump;
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(PRICEL_SOURCE_DIR "/tests/export/dump_dbf.py"), path});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            dump.error = QString::fromUtf8(p.readAllStandardError());
            return dump;
        }
        // Output that is not a JSON object leaves both arrays empty while error stays empty.
        const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        dump.fields = root.value(QStringLiteral("fields")).toArray();
        dump.records = root.value(QStringLiteral("records")).toArray();
        return dump;
    }
};
