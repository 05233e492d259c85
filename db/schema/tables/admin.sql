-- Login accounts of the cashier. Id 1 is the super administrator and is never deleted.
CREATE TABLE admin (
  id integer PRIMARY KEY AUTOINCREMENT,
  account text,
  password text,
  name text,
  role_id integer DEFAULT 0,
  id_card text,
  gender integer DEFAULT 0,
  type integer DEFAULT 0,
  status integer DEFAULT 0,
  "keys" text,
  eraseMaxLimit real DEFAULT 0,
  tel text
);
