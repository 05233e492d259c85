-- What a reversal took back of each paid goods line (the line loses its paid mark, or is returned,
-- and its stock rows go back to the batches): the line as paid, with the profit and cost of its
-- units, dated at the reversal and in its shift (`job`, 0 until the next handover). The day and
-- shift the line was paid keep it through `paid_time` and `paid_job`. `is_free` 1 for the goods of a
-- free bill (given, not sold). Local only.
CREATE TABLE goodsReversal (
  id integer PRIMARY KEY AUTOINCREMENT,
  line_id integer DEFAULT 0,
  order_id integer DEFAULT 0,
  billing_record_id integer DEFAULT 0,
  area_id integer DEFAULT 0,
  commodity_id integer DEFAULT 0,
  commodity_name text,
  specification text,
  attribute text,
  set_meal_in_out integer DEFAULT 0,
  number integer DEFAULT 0,
  unit_price real DEFAULT 0,
  org_unit_price real DEFAULT 0,
  buy_unit_price real DEFAULT 0,
  total_price real DEFAULT 0,
  profit real DEFAULT 0,
  cost real DEFAULT 0,
  is_free integer DEFAULT 0,
  buy_time text,
  paid_time text,
  paid_job integer DEFAULT 0,
  time text,
  job integer DEFAULT 0
);
CREATE INDEX idx_goodsReversal_time ON goodsReversal(time);
CREATE INDEX idx_goodsReversal_paid_time ON goodsReversal(paid_time);
CREATE INDEX idx_goodsReversal_job ON goodsReversal(job);
CREATE INDEX idx_goodsReversal_paid_job ON goodsReversal(paid_job);
CREATE INDEX idx_goodsReversal_line_id ON goodsReversal(line_id);
-- The line's row as the shift's lists showed it when paid (JSON), so a handed-over shift lists it
-- as it was; and whether its bill was bound to a member card then (`bound` 1), as the statements
-- counting card-bound goods read it once the card is gone from the bill.
ALTER TABLE goodsReversal ADD paid_row text;
ALTER TABLE goodsReversal ADD bound integer DEFAULT 0;
