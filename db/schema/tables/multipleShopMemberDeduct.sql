-- Chain-store card deductions and refills waiting for the cloud.
CREATE TABLE multipleShopMemberDeduct (
  id integer PRIMARY KEY AUTOINCREMENT,
  data text,
  type integer DEFAULT 0,
  order_id integer DEFAULT 0,
  status integer DEFAULT 0,
  ctime text,
  utime text,
  massage text
);
CREATE INDEX idx_msmd_order ON multipleShopMemberDeduct(order_id, status);
