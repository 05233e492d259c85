#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Several test classes share this folder's executable; each registers itself here.
inline std::vector<std::function<std::unique_ptr<QObject>()>> &servicesTestClasses()
{
    static std::vector<std::function<std::unique_ptr<QObject>()>> classes;
    return classes;
}

template <typename T>
struct RegisterServicesTest
{
    RegisterServicesTest()
    {
        servicesTestClasses().push_back([] { return std::make_unique<T>(); });
    }
};
