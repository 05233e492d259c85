-- Operation log.
CREATE TABLE log (
  log_level text,
  log_type text,
  description text,
  operator text,
  time text
);
