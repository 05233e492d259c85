-- Commodity units.
-- Exactly (id, name) in this order: rows are inserted positionally. Never add a column.
CREATE TABLE commodityUnits (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text
);
