/*
 * Runs the test classes under one QApplication and returns their result as the exit code.
 */
#include "support/TestClasses.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runTestClasses(argc, argv);
}
