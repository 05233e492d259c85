-- Card payment plans of a bill, in execution order.
CREATE TABLE payment_plan (
  id integer PRIMARY KEY AUTOINCREMENT,
  order_id integer DEFAULT 0,
  card_id integer DEFAULT 0,
  original_balance real DEFAULT 0,
  effective_balance real DEFAULT 0,
  discount_rate real DEFAULT 0,
  deductible_amount real DEFAULT 0,
  actual_cost real DEFAULT 0,
  remaining_balance real DEFAULT 0,
  created_time text,
  is_executed integer DEFAULT 0,
  executed_time text
);
