#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// The test classes of this folder's executable (the notices of the dispatcher are widgets).
inline std::vector<std::function<std::unique_ptr<QObject>()>> &remoteTestClasses()
{
    static std::vector<std::function<std::unique_ptr<QObject>()>> classes;
    return classes;
}

template <typename T>
struct RegisterRemoteTest
{
    RegisterRemoteTest()
    {
        remoteTestClasses().push_back([] { return std::make_unique<T>(); });
    }
};
