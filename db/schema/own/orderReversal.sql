-- What a reversal took back of a paid card sale, refill or assistant bill (the order loses its paid
-- mark): the order and its kind, for a card sale the card and its price, the amount waived by hand
-- (`erase`), with the day and shift it was paid (`paid_time`, `paid_job`), dated at the reversal and in its shift (`job`, 0 until the
-- next handover). Their money is read from their own rows, which the reversal answers with rows of
-- its own: payment lines, the card's refill rows, the assistant records kept in `assistantReversal`.
-- Local only.
CREATE TABLE orderReversal (
  id integer PRIMARY KEY AUTOINCREMENT,
  order_id integer DEFAULT 0,
  type integer DEFAULT 0,
  member_id integer DEFAULT 0,
  price real DEFAULT 0,
  erase real DEFAULT 0,
  paid_time text,
  paid_job integer DEFAULT 0,
  time text,
  job integer DEFAULT 0
);
CREATE INDEX idx_orderReversal_time ON orderReversal(time);
CREATE INDEX idx_orderReversal_paid_time ON orderReversal(paid_time);
CREATE INDEX idx_orderReversal_order_id ON orderReversal(order_id);
CREATE INDEX idx_orderReversal_job ON orderReversal(job);
CREATE INDEX idx_orderReversal_paid_job ON orderReversal(paid_job);
