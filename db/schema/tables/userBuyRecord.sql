-- Commodity purchase lines.
CREATE TABLE userBuyRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  specification text,
  attribute text,
  area_id integer DEFAULT 0,
  billing_record_id integer DEFAULT 0,
  commodity_id integer DEFAULT 0,
  commodity_name text,
  number integer DEFAULT 0,
  unit_price real DEFAULT 0,
  total_price real DEFAULT 0,
  is_pay integer DEFAULT 0,
  buy_time text,
  buyTime integer DEFAULT 0,
  order_id integer DEFAULT 0,
  pay_time text,
  payTime integer DEFAULT 0,
  set_meal_in_out integer DEFAULT 0,
  org_unit_price real DEFAULT 0,
  buy_unit_price real DEFAULT 0,
  is_refund integer DEFAULT 0,
  job_id integer DEFAULT 0,
  orders_id text,
  created_at text
);
CREATE INDEX idx_ubr_billing ON userBuyRecord(billing_record_id);
CREATE INDEX idx_ubr_order ON userBuyRecord(order_id);
CREATE INDEX idx_ubr_stock ON userBuyRecord(commodity_id, area_id, is_pay, is_refund);
CREATE INDEX idx_ubr_pay_time ON userBuyRecord(pay_time);
CREATE INDEX idx_ubr_job_id ON userBuyRecord(job_id);
