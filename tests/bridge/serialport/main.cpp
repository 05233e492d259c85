/*
 * Runs the registered test classes within one application object's lifetime; their result becomes
 * the exit code.
 */
#include "support/TestClasses.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    return runTestClasses(argc, argv);
}
