/*
 * Runs the test classes under one QCoreApplication; their result becomes the exit code.
 */
#include "support/TestClasses.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runTestClasses(argc, argv);
}
