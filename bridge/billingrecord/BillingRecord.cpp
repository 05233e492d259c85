#include "bridge/billingrecord/BillingRecord.h"

BillingRecord::BillingRecord(QObject *parent)
    : QObject(parent)
{
}
