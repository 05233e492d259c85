-- Online payment refunds.
CREATE TABLE online_pay_refund_record (
  primary_id text PRIMARY KEY,
  id text DEFAULT '0',
  orders_tb_id integer DEFAULT 0,
  req_id text DEFAULT '',
  transaction_id integer DEFAULT 0,
  refund_amt real DEFAULT 0,
  status integer DEFAULT 0,
  resp_desc text DEFAULT '',
  reason text,
  result text DEFAULT '',
  seq_id text DEFAULT '',
  req_date text,
  refund_time text,
  created_at text,
  updated_at text
);
CREATE INDEX idx_oprr_req ON online_pay_refund_record(req_id);
