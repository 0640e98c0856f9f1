#include "CDialerHandoff.h"

#include "CDialerLink.h"
#include "CFile.h"
#include "CLogFile.h"
#include "EscapedText.h"

#include <QFile>
#include <QMutexLocker>
#include <QFileInfo>

#include <limits>

const QString CDialerHandoff::kJobListHeader = QStringLiteral("<?xml version=\"1.0\" encoding=\"CP866\" ?>\n");

namespace {

// Attribute text that no value can break: markup characters as entities and
// everything beyond ASCII as character references, valid in any code page
// the header may name.
QString XmlAttribute(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                out += QStringLiteral("&#%1;").arg(c.unicode());
            else
                out += c;
        }
    }
    return out;
}

// Appends `bytes` in one write; a write that fails half-way is cut back, so
// the file never ends in half an entry.
bool AppendWhole(CFile& file, const QByteArray& bytes)
{
    const std::uint64_t before = file.GetSize();
    if (before == CFile::kInvalidPos)
        return false;
    if (file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size())
        return true;
    file.SetLength(before);
    return false;
}

} // namespace

CDialerHandoff::CDialerHandoff(const QString& dialerini, CLogFile* log)
    : m_log(log)
    , m_ini(dialerini)
{
    const qsizetype slash = dialerini.lastIndexOf(QLatin1Char('/'));
    m_dialerDir = slash < 0 ? QString() : dialerini.left(slash + 1);
    m_jobList = m_dialerDir + QStringLiteral("/schedules.xml");
    m_outDir = m_dialerDir + QStringLiteral("/out");
    if (m_ini.Exists()) {
        m_outDir = m_ini.ReadString(QStringLiteral("Path"), QStringLiteral("out"), m_outDir);
        m_jobList = m_ini.ReadString(QStringLiteral("Other"), QStringLiteral("ScheduleFileName"), m_jobList);
        if (!IsAbsolute(m_jobList))
            m_jobList = m_dialerDir + m_jobList;
    } else {
        Log(QStringLiteral("\nНе найден INI по указанному пути: ") + dialerini);
    }
}

void CDialerHandoff::Log(const QString& text)
{
    // Paths and numbers come from the dialer's INI: none may start a line.
    if (m_log)
        m_log->Write(EscapedLine(text));
}

bool CDialerHandoff::IsAbsolute(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || (path.size() >= 2 && path.at(1) == QLatin1Char(':'));
}

bool CDialerHandoff::ParseNumber(const QString& text, qint64* number)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value == std::numeric_limits<int>::max())
        return false;
    *number = value;
    return true;
}

QString CDialerHandoff::JobEntry(const QString& fileName, const QString& destindex, const QDateTime& when)
{
    return QStringLiteral("<Schedule FileName=\"") + XmlAttribute(fileName) + QStringLiteral("\" Number=\"")
        + XmlAttribute(destindex) + QStringLiteral("\" StartDate=\"") + when.toString(QStringLiteral("dd.MM.yyyy"))
        + QStringLiteral("\" StartTime=\"") + when.toString(QStringLiteral("HH:mm:ss"))
        + QStringLiteral("\" Trying=\"9\" RC=\"0\" isTlg=\"0\" />\n");
}

bool CDialerHandoff::WriteLetter(const QString& reportText, const QString& destindex, const QDateTime& now)
{
    QMutexLocker lock(&m_writing);
    const QString editNumber = m_ini.ReadString(QStringLiteral("Other"), QStringLiteral("EditNumber"), QString());
    const QString mmdd = m_ini.ReadString(QStringLiteral("Status"), QStringLiteral("MMDD"), QString());
    const QString fileName = mmdd + QLatin1Char('s') + editNumber;
    m_letterPath = IsAbsolute(m_outDir) ? m_outDir + QLatin1Char('/') + fileName
                                        : m_dialerDir + QLatin1Char('/') + m_outDir + QLatin1Char('/') + fileName;

    if (m_dialerDir.isEmpty()) {
        // Without it every path would hang off the root folder.
        Log(QStringLiteral("\n: Не задан путь к INI программы Абонент ТИВАР (dialerini), файл ") + m_letterPath
            + QStringLiteral(" не создан"));
        return false;
    }
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QChar(0))) {
        Log(QStringLiteral("\n: Недопустимое имя файла отчета ") + fileName);
        return false;
    }
    qint64 number = 0;
    const bool raisable = ParseNumber(editNumber, &number);
    if (m_notRaised.contains(m_letterPath) || (!raisable && QFileInfo::exists(m_letterPath))) {
        Log(QStringLiteral("\n: Номер письма EditNumber не увеличен, файл ") + m_letterPath
            + QStringLiteral(" уже есть: письмо не записано"));
        return false;
    }

    CFile letter;
    if (!letter.Open(
            QFile::encodeName(m_letterPath).constData(), CFile::modeWrite | CFile::modeCreate | CFile::modeAppend)) {
        Log(QStringLiteral("\n: Не удалось создать файл ") + m_letterPath);
        return false;
    }
    const std::string text = CLogFile::ToCp1251(reportText);
    if (!AppendWhole(letter, QByteArray(text.data(), static_cast<qsizetype>(text.size())))) {
        Log(QStringLiteral("\n: Не удалось записать файл ") + m_letterPath);
        return false;
    }
    letter.Close();

    CFile jobs;
    if (!jobs.Open(
            QFile::encodeName(m_jobList).constData(), CFile::modeWrite | CFile::modeCreate | CFile::modeAppend)) {
        Log(QStringLiteral("\n: Не удалось открыть файл заданий ") + m_jobList);
        return false;
    }
    QString entry = JobEntry(fileName, destindex, now);
    if (jobs.GetSize() == 0)
        entry.prepend(kJobListHeader);
    if (!AppendWhole(jobs, entry.toLatin1())) {
        Log(QStringLiteral("\n: Не удалось записать в файл заданий ") + m_jobList);
        return false;
    }
    jobs.Close();

    if (!raisable) {
        m_notRaised.insert(m_letterPath);
        Log(QStringLiteral("\n: Номер письма EditNumber (\"") + editNumber + QStringLiteral("\") в ") + m_ini.Path()
            + QStringLiteral(" не целое число: не удалось увеличить"));
    } else if (!m_ini.WriteInteger(QStringLiteral("Other"), QStringLiteral("EditNumber"), number + 1)) {
        m_notRaised.insert(m_letterPath);
        Log(QStringLiteral("\n: Не удалось записать номер письма EditNumber в ") + m_ini.Path());
    }
    return true;
}

bool CDialerHandoff::NotifyDialer()
{
    return CDialerLink::Post();
}
