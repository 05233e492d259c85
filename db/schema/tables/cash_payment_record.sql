-- Cash payments taken by the billing engine.
CREATE TABLE cash_payment_record (
  order_id integer DEFAULT 0,
  amount real DEFAULT 0,
  payment_time text,
  cashier_id integer DEFAULT 0,
  payment_type text
);
