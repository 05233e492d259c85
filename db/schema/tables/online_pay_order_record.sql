-- Online payment transactions.
-- No key: id is the payment service id and is 0 in placeholders. Rows are found by order_id.
CREATE TABLE online_pay_order_record (
  id integer DEFAULT 0,
  order_id text,
  order_no text,
  orders_tb_id integer DEFAULT 0,
  account_id text,
  auth_code text,
  order_type integer DEFAULT 0,
  status integer DEFAULT 0,
  ready_pay real DEFAULT 0,
  pay_amt real DEFAULT 0,
  refund_amt real DEFAULT 0,
  trans_amt real DEFAULT 0,
  pay_param text,
  "desc" text,
  expire_time text,
  merchant_no text,
  platform text,
  req_date text,
  req_id text,
  updated_at text,
  "constraint" text,
  get_result_way integer DEFAULT 0,
  channel text,
  refund_status integer DEFAULT 0,
  created_at text,
  resp_desc text,
  source integer DEFAULT 0,
  result text
);
CREATE INDEX idx_opor_order ON online_pay_order_record(order_id);
CREATE INDEX idx_opor_orders_tb ON online_pay_order_record(orders_tb_id, status);
