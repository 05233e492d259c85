#pragma once

#include <QString>

// Where this checkout and its build tree lie. Only BuildPaths.cpp is compiled with them, so every
// other test object is the same in any clone and a compiler cache serves it to a fresh one.
namespace BuildPaths {
// A path under the checkout, e.g. source("tests/db/data/tables.txt").
QString source(const QString &relative);
// A path under the build tree, e.g. binary("tav-billing").
QString binary(const QString &relative);
// The fingerprint library's stand-in.
QString fakeFingerLibrary();
} // namespace BuildPaths
