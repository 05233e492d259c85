#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// The test classes of this folder's executable (widgets need the one QApplication).
inline std::vector<std::function<std::unique_ptr<QObject>()>> &noticesTestClasses()
{
    static std::vector<std::function<std::unique_ptr<QObject>()>> classes;
    return classes;
}

template <typename T>
struct RegisterNoticesTest
{
    RegisterNoticesTest()
    {
        noticesTestClasses().push_back([] { return std::make_unique<T>(); });
    }
};
