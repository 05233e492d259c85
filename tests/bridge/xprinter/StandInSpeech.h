#pragma once

#include <QLocale>
#include <QString>
#include <QVector>

// A speech engine with fixed lists, loaded as the program's text-to-speech back end: Chinese
// (China) with three voices and English (United States) with one. It records what it says and
// with which settings.
struct StandInSpeech
{
    struct Said
    {
        QString text;
        QLocale locale;
        QString voice;
        double rate = 0;
        double volume = 0;
    };

    // The settings the engine holds now.
    static QLocale locale();
    static QString voice();
    static double rate();
    static double volume();
    static QVector<Said> said();
    static void clear();
};
