-- Log modules offered by the log filter.
CREATE TABLE logmodule (
  id integer PRIMARY KEY,
  name text
);
