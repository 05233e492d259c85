-- The rounding each table-bill payment took off, one row beside each `income` row of a checkout
-- (a reversal's row gives its payment's rounding back): the bill's `round_amount` keeps only the
-- last payment's. Same sign as `round_amount`. Local only.
CREATE TABLE incomeRounding (
  income_id integer PRIMARY KEY,
  order_id integer DEFAULT 0,
  time text,
  round_amount real DEFAULT 0
);
CREATE INDEX idx_incomeRounding_order_id ON incomeRounding(order_id);
