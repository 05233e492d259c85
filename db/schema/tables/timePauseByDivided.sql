-- Paused seconds per day and rule window of a time-segment session.
CREATE TABLE timePauseByDivided (
  id integer PRIMARY KEY AUTOINCREMENT,
  biilingRecordId integer DEFAULT 0,
  stopBillingSecond integer DEFAULT 0,
  ruleId integer DEFAULT 0,
  billingRecordId integer DEFAULT 0,
  Date text,
  start integer DEFAULT 0,
  "end" integer DEFAULT 0,
  isDel integer DEFAULT 0,
  type integer DEFAULT 0
);
CREATE INDEX idx_tpbd_key ON timePauseByDivided(type, billingRecordId, ruleId, Date);
