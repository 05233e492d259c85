-- Uses of member cards (money, times or hours taken).
-- No stadium_id: imported foreign uses carry it in gone_stadium.
CREATE TABLE memberCardUseRecord (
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
CREATE INDEX idx_mcur_billing_status ON memberCardUseRecord(billing_id, status);
CREATE INDEX idx_mcur_member ON memberCardUseRecord(member_id);
CREATE INDEX idx_mcur_date ON memberCardUseRecord(date);
CREATE INDEX idx_mcur_gone ON memberCardUseRecord(gone_stadium, member_id, date);
CREATE INDEX idx_mcur_job_id ON memberCardUseRecord(job_id);
