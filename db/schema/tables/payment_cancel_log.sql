-- Cancelled engine payments.
CREATE TABLE payment_cancel_log (
  order_id integer DEFAULT 0,
  cancel_reason text,
  cancel_time text,
  cancelled_by integer DEFAULT 0
);
