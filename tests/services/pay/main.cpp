#include "support/TestClasses.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    // Pictures are drawn; the offscreen platform is enough.
    QGuiApplication app(argc, argv);
    return runTestClasses(argc, argv);
}
