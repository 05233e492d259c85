#pragma once

#include <QtGlobal>

// Times a scope: logs one END entry through the performance logger when stopped or destroyed.
// The texts are borrowed and must outlive the timer.
class TAVScopedTimer
{
public:
    TAVScopedTimer(const char *function, const char *file, int line, const char *message = nullptr);
    ~TAVScopedTimer();
    TAVScopedTimer(TAVScopedTimer &&other) noexcept;
    TAVScopedTimer &operator=(TAVScopedTimer &&other) noexcept;
    TAVScopedTimer(const TAVScopedTimer &) = delete;
    TAVScopedTimer &operator=(const TAVScopedTimer &) = delete;

    void stop();
    double elapsedMs() const;
    double elapsedUs() const;
    qint64 elapsedNs() const;

private:
    const char *m_function;
    const char *m_file;
    const char *m_message;
    int m_line;
    qint64 m_start;
    bool m_stopped = false;
};
