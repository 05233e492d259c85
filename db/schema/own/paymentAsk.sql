-- Money asked of a payment peer that no other row keeps while its answer is awaited: a smart
-- screen's own payment confirmed with the payment service before it is booked on its order
-- (`orders_tb_id`, a table's bill's order for a prepayment). Kept before the service is asked and
-- removed once it answered; one a stopped program left is removed at the next start (nothing was
-- booked, and the smart screen asks again). Local only.
CREATE TABLE paymentAsk (
  request_key text PRIMARY KEY,
  orders_tb_id integer DEFAULT 0,
  amount real DEFAULT 0,
  time text
);
CREATE INDEX idx_paymentAsk_order ON paymentAsk(orders_tb_id);
