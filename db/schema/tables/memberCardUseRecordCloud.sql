-- Uses of chain-store member cards from other venues.
CREATE TABLE memberCardUseRecordCloud (
  id integer PRIMARY KEY AUTOINCREMENT,
  billing_id integer DEFAULT 0,
  member_id integer DEFAULT 0,
  value real DEFAULT 0,
  date text,
  type integer DEFAULT 0,
  status integer DEFAULT 0,
  balance real DEFAULT 0,
  give_value real DEFAULT 0,
  give_balance real DEFAULT 0,
  times real DEFAULT 0,
  deduct_value real DEFAULT 0,
  is_our integer DEFAULT 1,
  gone_stadium integer DEFAULT 0,
  origin_stadium integer DEFAULT 0,
  job_id integer DEFAULT 0
);
CREATE INDEX idx_mcurc_billing_status ON memberCardUseRecordCloud(billing_id, status);
CREATE INDEX idx_mcurc_date ON memberCardUseRecordCloud(date);
CREATE INDEX idx_mcurc_job_id ON memberCardUseRecordCloud(job_id);
