-- Commission rates (whole per cent) per commodity type, assistant level or card plan.
CREATE TABLE divide_config (
  id integer PRIMARY KEY AUTOINCREMENT,
  ItemName text,
  ItemType integer DEFAULT 0,
  ItemId integer DEFAULT 0,
  divideRate integer DEFAULT 0
);
