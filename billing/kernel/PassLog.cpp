/*
 * Defines the pass's logging category, enabled from info level up.
 */
#include "billing/kernel/PassLog.h"

Q_LOGGING_CATEGORY(passLog, "tav.pass", QtInfoMsg)
