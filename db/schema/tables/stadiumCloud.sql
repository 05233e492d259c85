-- Chain-store venues downloaded from the cloud.
CREATE TABLE stadiumCloud (
  ids integer PRIMARY KEY,
  id integer DEFAULT 0,
  name text
);
