#pragma once

#include <QObject>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

// Several test classes can share one folder's executable: each registers itself with
// `static RegisterTestClass<MyTest> registered;` and the folder's main runs them all.
inline std::vector<std::function<std::unique_ptr<QObject>()>> &testClasses()
{
    static std::vector<std::function<std::unique_ptr<QObject>()>> classes;
    return classes;
}

template <typename T> struct RegisterTestClass
{
    RegisterTestClass()
    {
        testClasses().push_back([] { return std::make_unique<T>(); });
    }
};

// Runs every registered class (only the one named by TEST_CLASS when it is set); the number of
// failures is the exit code.
inline int runTestClasses(int argc, char **argv)
{
    const QByteArray only = qgetenv("TEST_CLASS");
    int failures = 0;
    for (const auto &make : testClasses()) {
        std::unique_ptr<QObject> test = make();
        if (!only.isEmpty() && only != test->metaObject()->className())
            continue;
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
