-- Payments and refunds by pay type.
CREATE TABLE payRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  online_id integer DEFAULT 0,
  return_pay_id integer DEFAULT 0,
  billing_record_id integer DEFAULT 0,
  pay_type integer DEFAULT 0,
  money real DEFAULT 0,
  date text,
  dateTime integer DEFAULT 0,
  status integer DEFAULT 0,
  type integer DEFAULT 0,
  is_online_pay integer DEFAULT 0,
  user_id integer DEFAULT 0,
  is_pay integer DEFAULT 0,
  source integer DEFAULT 0,
  job_id integer DEFAULT 0
);
CREATE INDEX idx_payRecord_bill_type ON payRecord(billing_record_id, type);
CREATE INDEX idx_payRecord_date ON payRecord(date);
CREATE INDEX idx_payRecord_job_id ON payRecord(job_id);
