-- Payments taken through the cloud's WeChat payment path, kept until their order is paid with
-- them. Kept here only: the cloud has its own record of the payment.
CREATE TABLE cloudPayOrder (
  id integer PRIMARY KEY AUTOINCREMENT,
  order_id text,
  orders_tb_id integer DEFAULT 0,
  order_type integer DEFAULT 0,
  price real DEFAULT 0,
  pay_param text,
  status integer DEFAULT 1,
  ctime text,
  utime text
);
CREATE INDEX idx_cloudPayOrder_order ON cloudPayOrder(order_id);
CREATE INDEX idx_cloudPayOrder_status ON cloudPayOrder(status);
CREATE INDEX idx_cloudPayOrder_tb ON cloudPayOrder(orders_tb_id, status);
