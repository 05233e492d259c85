-- Discount applied to a settled session.
CREATE TABLE billingEntireDiscountRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  type integer DEFAULT 0,
  discount real DEFAULT 0,
  is_auto integer DEFAULT 0,
  billing_id integer DEFAULT 0
);
CREATE INDEX idx_bedr_billing ON billingEntireDiscountRecord(billing_id);
