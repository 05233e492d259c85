#pragma once

#include <QLoggingCategory>

// The cost pass's step-by-step lines: thirty-odd for every open session on every pass, so off
// unless asked for at the debug level (QT_LOGGING_RULES="tav.pass.debug=true"). Warnings and
// errors of the pass stay on.
Q_DECLARE_LOGGING_CATEGORY(passLog)
