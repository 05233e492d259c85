-- Log levels offered by the log filter.
CREATE TABLE loglevel (
  log_level text
);
