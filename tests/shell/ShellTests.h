#pragma once

#include <QtGlobal>

// Each runs one test class; main runs them in turn inside one application.
int runShellChannelsTest(int argc, char **argv);
int runShellViewTest(int argc, char **argv);
int runShellProgramTest(int argc, char **argv);

// The loopback port of the DevTools endpoint of this process's WebEngine views.
quint16 inProcessDevToolsPort();
