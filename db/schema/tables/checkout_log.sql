-- Request and response journal of checkouts.
CREATE TABLE checkout_log (
  order_id integer DEFAULT 0,
  request_data text,
  response_data text,
  checkout_time text
);
