-- Priced time sections of a session or booking, as compact JSON.
CREATE TABLE billingSectionRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  billing_id integer DEFAULT 0,
  type integer DEFAULT 0,
  text text
);
