-- The bound cloud printer (a single row with id 1).
CREATE TABLE cloudPrinter (
  id integer PRIMARY KEY,
  sn text,
  name text
);
