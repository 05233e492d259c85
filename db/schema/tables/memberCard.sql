-- Member card plans on sale.
CREATE TABLE memberCard (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  type integer DEFAULT 0,
  price real DEFAULT 0,
  "key" real DEFAULT 0,
  value real DEFAULT 0,
  hour integer DEFAULT 0,
  start integer DEFAULT 0,
  "end" integer DEFAULT 0,
  deadline text,
  level_id integer DEFAULT 0,
  minRechargeAmount real DEFAULT 0,
  maxGiveAmount real DEFAULT 0,
  is_sold_out integer DEFAULT 0,
  is_del integer DEFAULT 0
);
