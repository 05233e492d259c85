-- Commodity specifications (for example size or flavour).
CREATE TABLE commoditySpecification (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  status integer DEFAULT 0,
  "explain" text,
  is_del integer DEFAULT 0,
  is_update integer DEFAULT 0
);
