-- Light relay commands per table.
CREATE TABLE serialPort (
  id integer PRIMARY KEY AUTOINCREMENT,
  number integer DEFAULT 0,
  use_type integer DEFAULT 0,
  status integer DEFAULT 0
);
