/*
 * Runs the registered test classes one after another under one application object and returns
 * their summed failures.
 */
#include "services/ServicesTestMain.h"

#include <QCoreApplication>
#include <QtTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (const auto &make : servicesTestClasses()) {
        std::unique_ptr<QObject> test = make();
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
