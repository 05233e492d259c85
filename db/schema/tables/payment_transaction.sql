-- Card deductions made by the engine payment path.
CREATE TABLE payment_transaction (
  order_id integer DEFAULT 0,
  card_id integer DEFAULT 0,
  amount real DEFAULT 0,
  transaction_type text,
  transaction_time text
);
