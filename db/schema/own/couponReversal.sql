-- What a reversal took back from each coupon line of a paid bill (the line loses its pay time and
-- amount), dated at the reversal and in its shift (`job`, 0 until the next handover): the day and
-- shift the line was paid keep it through `paid_time` and `paid_job`. Local only.
CREATE TABLE couponReversal (
  id integer PRIMARY KEY AUTOINCREMENT,
  line_id integer DEFAULT 0,
  billing_id integer DEFAULT 0,
  order_id integer DEFAULT 0,
  coupon_id integer DEFAULT 0,
  ticket_id integer DEFAULT 0,
  is_online integer DEFAULT 0,
  name text,
  price real DEFAULT 0,
  page integer DEFAULT 0,
  total_price real DEFAULT 0,
  pay_price real DEFAULT 0,
  realCostOfBill real DEFAULT 0,
  bound_time text,
  paid_time text,
  paid_job integer DEFAULT 0,
  time text,
  job integer DEFAULT 0
);
CREATE INDEX idx_couponReversal_time ON couponReversal(time);
CREATE INDEX idx_couponReversal_paid_time ON couponReversal(paid_time);
CREATE INDEX idx_couponReversal_job ON couponReversal(job);
CREATE INDEX idx_couponReversal_paid_job ON couponReversal(paid_job);
