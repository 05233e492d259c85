-- Returns of units from a purchase line.
CREATE TABLE userBuyRecordLine (
  id integer PRIMARY KEY AUTOINCREMENT,
  pool_id integer DEFAULT 0,
  status integer DEFAULT 0,
  order_id integer DEFAULT 0,
  record_id integer DEFAULT 0,
  number integer DEFAULT 0,
  time text,
  commodity_id integer DEFAULT 0,
  commodity_name text,
  admin_id integer DEFAULT 0,
  admin_name text,
  type integer DEFAULT 0
);
CREATE INDEX idx_ubrl_record ON userBuyRecordLine(record_id);
CREATE INDEX idx_ubrl_order ON userBuyRecordLine(order_id);
