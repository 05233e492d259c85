-- Commodity categories and their display weight.
CREATE TABLE commodityType (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  sort integer DEFAULT 0,
  is_del integer DEFAULT 0
);
