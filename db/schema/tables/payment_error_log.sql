-- Failed engine payments.
CREATE TABLE payment_error_log (
  order_id integer DEFAULT 0,
  payment_method text,
  error_message text,
  error_time text
);
