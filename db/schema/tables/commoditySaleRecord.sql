-- Commodity sales recorded by the checkout manager.
CREATE TABLE commoditySaleRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  commodity_id integer DEFAULT 0,
  order_id integer DEFAULT 0,
  number integer DEFAULT 0,
  area_id integer DEFAULT 0,
  sale_time text,
  member_status integer DEFAULT 0,
  actual_pay real DEFAULT 0
);
