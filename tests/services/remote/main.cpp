/*
 * Runs the classes from remoteTestClasses() one after another under a single QApplication and
 * returns their summed failures.
 */
#include "RemoteTests.h"

#include <QApplication>
#include <QtTest>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    for (const auto &make : remoteTestClasses()) {
        std::unique_ptr<QObject> test = make();
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
