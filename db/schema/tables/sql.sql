-- Queue of statements waiting for upload to the cloud.
-- AUTOINCREMENT is required: the sequence is reset when the queue is empty.
CREATE TABLE sql (
  id integer PRIMARY KEY AUTOINCREMENT,
  value text
);
