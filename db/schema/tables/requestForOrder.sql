-- Requests from remote terminals waiting for approval.
CREATE TABLE requestForOrder (
  id integer PRIMARY KEY AUTOINCREMENT,
  pooId integer DEFAULT 0,
  poolTypeId integer DEFAULT 0,
  type integer DEFAULT 0,
  status integer DEFAULT 0,
  data text,
  billing_id integer DEFAULT 0,
  remark text,
  create_time text,
  update_time text,
  order_id integer DEFAULT 0,
  is_alone integer DEFAULT 0
);
CREATE INDEX idx_requestForOrder_status ON requestForOrder(status);
