#pragma once

// Process-wide single instance of a manager. The instance is a function-local static: built on
// first use (thread-safe, retried if the constructor throws) and destroyed at exit in reverse
// order of construction. Managers derive from it; nothing else constructs or deletes them.
template <typename T>
class Singleton
{
public:
    static T &GetInstance()
    {
        static T instance;
        return instance;
    }

    virtual ~Singleton() = default;

protected:
    Singleton() = default;

private:
    Singleton(const Singleton &) = delete;
    Singleton &operator=(const Singleton &) = delete;
};
