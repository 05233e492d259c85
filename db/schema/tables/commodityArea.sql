-- Commodity areas. Id 0 is the default area, inserted at start-up.
CREATE TABLE commodityArea (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  pool_type text,
  is_alone integer DEFAULT 0,
  is_del integer DEFAULT 0
);
