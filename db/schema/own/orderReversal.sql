-- What a reversal took back of each paid order (the order loses its paid mark, and a table bill its
-- pay time and price): the order as paid, dated at the reversal. The day it was paid keeps counting
-- it through `paid_time`, the reversal's day counts it negative: the day's counts of orders and
-- customers and their averages stay as they were. Local only.
CREATE TABLE orderReversal (
  id integer PRIMARY KEY AUTOINCREMENT,
  order_id integer DEFAULT 0,
  type integer DEFAULT 0,
  member_id integer DEFAULT 0,
  order_price real DEFAULT 0,
  pay_price real DEFAULT 0,
  paid_time text,
  time text
);
CREATE INDEX idx_orderReversal_time ON orderReversal(time);
CREATE INDEX idx_orderReversal_paid_time ON orderReversal(paid_time);
CREATE INDEX idx_orderReversal_order ON orderReversal(order_id);
