-- What a reversal took back of a paid free bill (the order loses its paid and free marks): the
-- amount given, dated at the reversal and in its shift (`job`, 0 until the next handover); the
-- shift the bill was given in keeps it through `paid_job`. `by_income` 1 when the bill's income rows
-- still held money (a free bill paid before free bills stopped writing them): those rows, answered
-- by the reversal's, keep its day. Local only.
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
