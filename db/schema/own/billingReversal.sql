-- What a reversal took back of each paid session of its bills (the session loses its paid mark and
-- its shift, and is priced again): the figures the shift reads, as they were paid (`line_id` the
-- session's id; `pay_time` and `job_id` the day and shift it was paid, which keep it; `is_free` 1
-- for a bill given free), dated at the reversal (`time`) and in its shift (`job`, 0 until the next
-- handover). Local only.
CREATE TABLE billingReversal (
  id integer PRIMARY KEY AUTOINCREMENT,
  line_id integer DEFAULT 0,
  order_id integer DEFAULT 0,
  type integer DEFAULT 0,
  member_type integer DEFAULT 0,
  is_pay integer DEFAULT 0,
  site_use_fee real DEFAULT 0,
  round_amount real DEFAULT 0,
  serve_price real DEFAULT 0,
  already_pay_price real DEFAULT 0,
  is_free integer DEFAULT 0,
  pay_time text,
  job_id integer DEFAULT 0,
  time text,
  job integer DEFAULT 0
);
CREATE INDEX idx_billingReversal_line_id ON billingReversal(line_id);
CREATE INDEX idx_billingReversal_time ON billingReversal(time);
CREATE INDEX idx_billingReversal_pay_time ON billingReversal(pay_time);
CREATE INDEX idx_billingReversal_job ON billingReversal(job);
CREATE INDEX idx_billingReversal_job_id ON billingReversal(job_id);
-- The session's total, card-payable goods and other goods as paid (null on a reversal kept before
-- they were), so a closed day's table ranking reads the bill as its checkout recorded it.
ALTER TABLE billingReversal ADD price real;
ALTER TABLE billingReversal ADD buy_fee real;
ALTER TABLE billingReversal ADD comm real;
