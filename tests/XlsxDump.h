/*
 * Runs the openpyxl dump script on a workbook and keeps its JSON output, so tests can check cells,
 * merged ranges and row heights. Read must run first; every other member reads only `root`. When
 * the script fails, `root` stays empty and each lookup returns an empty or zero value.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// A workbook as openpyxl reads it (tests/export/dump_xlsx.py).
struct XlsxDump {
    QJsonObject root;
    QString error;

    static XlsxDump Read(const QString& path)
    {
        XlsxDump dump;
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(PRICEL_SOURCE_DIR "/tests/export/dump_xlsx.py"), path});
        // Covers a script that cannot start, runs past 60 s or exits non-zero; `root` is left
        // empty and `error` names the file.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            dump.error = QString::fromUtf8(p.readAllStandardError()) + QStringLiteral(" (dump_xlsx.py failed on ") +
                         path + QLatin1Char(')');
            return dump;
        }
        // Output that is not a JSON object also leaves `root` empty, with no error set.
        dump.root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        return dump;
    }
    QJsonObject Cell(const QString& ref) const
    {
        return root.value(QStringLiteral("cells")).toObject().value(ref).toObject();
    }
    QJsonValue Value(const QString& ref) const { return Cell(ref).value(QStringLiteral("value")); }
    // A cell missing from the dump reads as undefined, so it counts as empty just like a cell
    // whose value is null.
    bool Empty(const QString& ref) const
    {
        const QJsonValue v = Value(ref);
        return v.isNull() || v.isUndefined();
    }
    QStringList Merged() const
    {
        QStringList out;
        for (const auto& v : root.value(QStringLiteral("merged")).toArray())
            out << v.toString();
        return out;
    }
    double Height(int row) const
    {
        // Row keys are decimal strings such as "3"; a row with no height recorded gives 0.0.
        return root.value(QStringLiteral("heights")).toObject().value(QString::number(row)).toDouble();
    }
};
