#include "stats/ui/TfrmStat.h"
#include "TestMain.h"
#include "WindowFixture.h"
#include "XkbGroup.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>

// The keys as an X server gives them with each keyboard layout (setxkbmap)
// and each of its groups active, sent as real key presses (xdotool): the
// menus' Cyrillic letters are reached with Alt on every layout, an open
// menu's items by their letter, Ctrl+A selects all. Runs under its own Xvfb.
namespace {

bool Run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class LayoutsTest : public QObject, protected WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        PRICEL_REQUIRE_DB();
        StartWindows();
    }
    void init()
    {
        TestDb::Clear();
        StartCase();
        OpenFrame();
        m_main->show();
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    }
    void cleanup() { EndCase(); }

    void menusOnEveryLayout_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("letters"); // keysyms of the keys Ф, Т and A
        const QString latin = QStringLiteral("a n a");
        const QString russian = QStringLiteral("Cyrillic_ef Cyrillic_te Cyrillic_ef");
        QTest::newRow("us") << "us" << 0 << latin;
        QTest::newRow("us,ru, Latin") << "us,ru" << 0 << latin;
        QTest::newRow("us,ru, Russian") << "us,ru" << 1 << russian;
        QTest::newRow("ru,us, Russian") << "ru,us" << 0 << russian;
        QTest::newRow("ru,us, Latin") << "ru,us" << 1 << latin;
        QTest::newRow("ru") << "ru" << 0 << russian;
    }
    void menusOnEveryLayout()
    {
        QFETCH(QString, layout);
        QFETCH(int, group);
        QFETCH(QString, letters);
        const QStringList keys = letters.split(QLatin1Char(' '));
        QVERIFY(Run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}));
        QCOMPARE(LockXkbGroup(group), group);
        QTest::qWait(100);
        const auto press = [](const QString& combo) { return Run(QStringLiteral("xdotool"), {QStringLiteral("key"), combo}); };

        // Alt+Ф opens "Файл", Т there opens "Статистика по ТИВАР".
        QMenu* file = m_main->Action(QStringLiteral("File1"))->menu();
        QVERIFY(press(QStringLiteral("alt+") + keys.at(0)));
        QTRY_VERIFY(file->isVisible());
        QVERIFY(press(keys.at(1)));
        QTRY_VERIFY(!file->isVisible());
        QTRY_VERIFY(frmStat && m_main->Mdi()->activeSubWindow() && m_main->Mdi()->activeSubWindow()->widget() == frmStat);

        // Ctrl+A (Ctrl+Ф) selects the whole field.
        auto* field = new QLineEdit(QStringLiteral("141101"), frmStat);
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->deselect();
        QVERIFY(press(QStringLiteral("ctrl+") + keys.at(2)));
        QTRY_COMPARE(field->selectedText(), QStringLiteral("141101"));
    }
};

PRICEL_TEST_MAIN(QApplication, LayoutsTest)
#include "layouts-test.moc"
