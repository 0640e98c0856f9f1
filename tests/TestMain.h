#pragma once

#include <QTest>

// Runs several test classes in one program, one after the other. The checks
// that need no server live in a class of their own beside the class that
// needs one, so that they run even where that class skips. The status is
// non-zero when any class failed.
template <class Test> int RunTestClass(int argc, char** argv)
{
    Test test;
    return QTest::qExec(&test, argc, argv);
}

template <class... Tests> int RunTestClasses(int argc, char** argv)
{
    int failed = 0;
    ((failed |= RunTestClass<Tests>(argc, argv)), ...);
    return failed;
}

// main() as QTEST_MAIN (App = QApplication) or QTEST_GUILESS_MAIN
// (QCoreApplication) makes it, for the classes given.
#define PRICEL_TEST_MAIN(App, ...)                                                                                     \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        App app(argc, argv);                                                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return RunTestClasses<__VA_ARGS__>(argc, argv);                                                                \
    }
