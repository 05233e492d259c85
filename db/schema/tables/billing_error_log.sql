-- Error journal of the billing engine.
CREATE TABLE billing_error_log (
  function_name text,
  line_number integer DEFAULT 0,
  error_message text,
  error_time text
);
