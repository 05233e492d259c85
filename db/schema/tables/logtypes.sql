-- Log types offered by the log filter.
CREATE TABLE logtypes (
  module_id integer DEFAULT 0
);
