#pragma once

#include <QStringList>

// Every global that resetProgramState() puts back (app/state/globals.h), as lines of text,
// "name value", in declaration order: two of them compared show whether anything changed the
// program-wide state between.
QStringList programStateText();
