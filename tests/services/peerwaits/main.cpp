#include "support/TestClasses.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The notices of the dispatcher are widgets.
    return runTestClasses(argc, argv);
}
