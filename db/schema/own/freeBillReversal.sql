-- What a reversal took back of a paid table bill that its income rows do not hold (the order loses
-- its paid and free marks): a free bill (`is_free` 1), and a bill that took no money or took it
-- outside its checkout (wholly by card, covered otherwise, paid through the order payment;
-- `is_free` 0). The amount (given, for a free bill), dated at the reversal and in its shift (`job`,
-- 0 until the next handover); the shift the bill was paid in keeps it through `paid_job`.
-- `by_income` 1 when a free bill's income rows still held money (paid before free bills stopped
-- writing them): those rows, answered by the reversal's, keep its day. Local only.
CREATE TABLE freeBillReversal (
  id integer PRIMARY KEY AUTOINCREMENT,
  order_id integer DEFAULT 0,
  price real DEFAULT 0,
  paid_time text,
  paid_job integer DEFAULT 0,
  time text,
  job integer DEFAULT 0,
  by_income integer DEFAULT 0
);
CREATE INDEX idx_freeBillReversal_time ON freeBillReversal(time);
CREATE INDEX idx_freeBillReversal_paid_time ON freeBillReversal(paid_time);
CREATE INDEX idx_freeBillReversal_job ON freeBillReversal(job);
CREATE INDEX idx_freeBillReversal_paid_job ON freeBillReversal(paid_job);
ALTER TABLE freeBillReversal ADD is_free integer DEFAULT 1;
