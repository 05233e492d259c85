-- What a reversal took back of each paid order (the order loses its paid mark, and a table bill its
-- pay time and price): the order as paid, with the day and shift it was paid (`paid_time`,
-- `paid_job`), dated at the reversal and in its shift (`job`, 0 until the next handover). The day
-- it was paid keeps counting it, the reversal's day counts it negative: the day's counts of orders
-- and customers and their averages stay as they were. For a card sale the card's price (`price`),
-- and the amount waived by hand (`erase`); for a table bill its table and member discounts
-- (`pool_discount`, `member_discount`), which the shift paid keeps (the reversal frees the order of
-- that shift, so that a payment again counts in the shift taking it). The money of card sales,
-- refills and assistant bills is read from their own rows, which the reversal answers with rows of
-- its own: payment lines, the card's refill rows, the assistant records kept in
-- `assistantReversal`. Local only.
CREATE TABLE orderReversal (
  id integer PRIMARY KEY AUTOINCREMENT,
  order_id integer DEFAULT 0,
  type integer DEFAULT 0,
  member_id integer DEFAULT 0,
  order_price real DEFAULT 0,
  pay_price real DEFAULT 0,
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
ALTER TABLE orderReversal ADD pool_discount real DEFAULT 0;
ALTER TABLE orderReversal ADD member_discount real DEFAULT 0;
-- The order journal's row of the order as paid (JSON), so the journal of the day it was paid lists
-- it as it was; none for an order reversed before it was kept.
ALTER TABLE orderReversal ADD paid_row text;
-- The erase statement's line of the order with its bill's detail as paid (JSON), so its lines of
-- the day paid and of the reversal read it as it was; none for an order reversed before it was kept.
ALTER TABLE orderReversal ADD erase_row text;
-- A return of goods is kept here too, dated at the return: one that gave back the whole order
-- (`partial` 0) as the order stood before it, taken back as a reversal takes it (the day sold
-- counts it, the return's day one less); one that gave back part of it (`partial` 1) with the price
-- and payment it took off, the order still sold (the day sold counts them back in, the return's day
-- their negative, and neither counts the order again).
ALTER TABLE orderReversal ADD partial integer DEFAULT 0;
-- The order journal's rows (a JSON array) of the orders of the tables merged into a table bill, as
-- paid with it: the reversal clears their pay time, so the journal of the day paid lists them from
-- here; none for a bill reversed before they were kept.
ALTER TABLE orderReversal ADD merged_rows text;
