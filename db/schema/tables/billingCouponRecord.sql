-- Coupon lines applied to a session or an order and what each took off the bill.
CREATE TABLE billingCouponRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  billing_id integer DEFAULT 0,
  order_id integer DEFAULT 0,
  coupon_id integer DEFAULT 0,
  is_online integer DEFAULT 0,
  name text,
  price real DEFAULT 0,
  page integer DEFAULT 0,
  total_price real DEFAULT 0,
  pay_price real DEFAULT 0,
  time text,
  ticket_id integer DEFAULT 0,
  realCostOfBill real DEFAULT 0,
  billing_pay_time text,
  table_deduct real DEFAULT 0,
  assistant_deduct real DEFAULT 0,
  leave_deduct real DEFAULT 0,
  rant_deduct real DEFAULT 0,
  commodity_deduct real DEFAULT 0,
  card_deduct real DEFAULT 0,
  renew_deduct real DEFAULT 0,
  job_id integer DEFAULT 0
);
CREATE INDEX idx_bcr_billing ON billingCouponRecord(billing_id);
CREATE INDEX idx_bcr_order ON billingCouponRecord(order_id);
CREATE INDEX idx_bcr_pay_time ON billingCouponRecord(billing_pay_time);
CREATE INDEX idx_bcr_time ON billingCouponRecord(time);
