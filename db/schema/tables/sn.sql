-- Light controllers listed by the cloud.
CREATE TABLE sn (
  id integer PRIMARY KEY AUTOINCREMENT,
  sn text,
  count integer DEFAULT 0,
  device_type integer DEFAULT 0,
  device_serial integer DEFAULT 0
);
