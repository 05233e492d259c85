-- Waiting queue tickets.
-- No AUTOINCREMENT: the queue number is the highest id plus 1 and must equal the new id.
CREATE TABLE rowTables (
  id integer PRIMARY KEY,
  rowNumber integer DEFAULT 0,
  poolTableType text,
  name text,
  telphone text,
  status text,
  notes text,
  datetime text
);
