-- Account roles.
CREATE TABLE role (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text
);
