-- Local copy of the cloud permission catalogue.
CREATE TABLE permission (
  id integer PRIMARY KEY,
  channel text,
  url text,
  name text,
  type integer DEFAULT 0
);
