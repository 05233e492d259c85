-- Options of a commodity specification.
CREATE TABLE commoditySpecificationAttribute (
  id integer PRIMARY KEY AUTOINCREMENT,
  sort integer DEFAULT 0,
  name text,
  is_default integer DEFAULT 0,
  specification_id integer DEFAULT 0,
  is_del integer DEFAULT 0,
  is_update integer DEFAULT 0
);
