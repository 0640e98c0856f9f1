#pragma once

#include "RecordingDialogs.h"
#include "TestDb.h"
#include "app/ProgramWindows.h"
#include "shell/ui/CUserPrefs.h"
#include "shell/ui/TfrmMain.h"

#include <QDir>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

// A widget of `parent` by its object name, for the tests that reach into a
// window. Fails the test when there is none, and ends it by throwing (as
// TestDb::Exec does), so that the caller never gets a null.
template <class T> T* Child(const QObject* parent, const char* name)
{
    T* child = parent ? parent->findChild<T*>(QLatin1String(name)) : nullptr;
    if (!child) {
        const QByteArray what = QStringLiteral("no %1 named %2 in %3")
                                    .arg(QLatin1String(T::staticMetaObject.className()), QLatin1String(name),
                                         parent ? parent->objectName() : QStringLiteral("(null)"))
                                    .toUtf8();
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        throw std::runtime_error(what.toStdString());
    }
    return child;
}

// The program's frame on the test server as the window tests open it: a
// temporary working folder with the test ini, dialogs that answer at once and
// record their texts, and per case fresh folders for exports and for what the
// windows remember. A test class derives from QObject and from this.
class WindowFixture {
protected:
    // For initTestCase, after PRICEL_REQUIRE_DB: the windows known to the
    // frame, the temporary folder the working one (the log goes there).
    void StartWindows()
    {
        RegisterProgramWindows();
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    // For init: nothing shown yet, empty export folder, nothing remembered.
    void StartCase()
    {
        m_shown.clear();
        m_exports = std::make_unique<QTemporaryDir>();
        m_prefs = std::make_unique<QTemporaryDir>();
        CUserPrefs::UseFile(PrefsFile());
    }
    // The frame (after closing the one before) on the test ini with
    // `overrides` ("Section/key" values, see TestDb::WriteIni), shown.
    void OpenFrame(const QMap<QString, QString>& overrides = {})
    {
        m_main.reset();
        auto dialogs = std::make_unique<RecordingDialogs>(&m_shown);
        m_dialogs = dialogs.get();
        m_main = std::make_unique<TfrmMain>(TestDb::WriteIni(m_dir.path(), overrides), std::move(dialogs));
        m_main->FormShow();
    }
    // For cleanup: the frame closed, what the windows remember back to the default file.
    void EndCase()
    {
        m_main.reset();
        m_dialogs = nullptr;
        CUserPrefs::UseFile({});
    }
    QString PrefsFile() const { return m_prefs->filePath(QStringLiteral("pricel.conf")); }

    // Declared in this order so that the frame goes first and the texts last.
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_exports;
    std::unique_ptr<QTemporaryDir> m_prefs;
    QStringList m_shown; // every text the dialogs showed, across frames
    RecordingDialogs* m_dialogs = nullptr; // the current frame's
    std::unique_ptr<TfrmMain> m_main;
};
