-- Orders: table bills, commodity orders, card sales, refills, refunds and assistant orders.
CREATE TABLE orders (
  id integer PRIMARY KEY AUTOINCREMENT,
  trade_no text,
  type integer DEFAULT 0,
  status integer DEFAULT 0,
  is_free integer DEFAULT 0,
  is_temporary integer DEFAULT 0,
  pending integer DEFAULT 0,
  is_back integer DEFAULT 0,
  is_discount integer DEFAULT 0,
  source integer DEFAULT 0,
  order_price real DEFAULT 0,
  pay_price real DEFAULT 0,
  erase_price real DEFAULT 0,
  comm real DEFAULT 0,
  member_discount real DEFAULT 0,
  the_member_discount real DEFAULT 0,
  the_pool_discount real DEFAULT 0,
  pay_time text,
  payTime integer DEFAULT 0,
  update_time text,
  order_time text,
  user_id integer DEFAULT 0,
  member_id integer DEFAULT 0,
  user_cloud_id integer DEFAULT 0,
  user_member_cloud_id integer DEFAULT 0,
  origin_stadium integer DEFAULT 0,
  interior_id integer DEFAULT 0,
  admin_name text,
  set_meal_in_out integer DEFAULT 0,
  remark text,
  billing_id integer DEFAULT 0,
  job_id integer DEFAULT 0
);
CREATE INDEX idx_orders_pay_time ON orders(pay_time);
CREATE INDEX idx_orders_type_status ON orders(type, status);
CREATE INDEX idx_orders_job_id ON orders(job_id);
CREATE INDEX idx_orders_order_time ON orders(order_time);
