-- Header names of the statements.
CREATE TABLE statementConfig (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  sort integer DEFAULT 0
);
