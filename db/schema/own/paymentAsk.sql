-- Money asked of a payment peer that no other row keeps while its answer is awaited: a smart
-- screen's own payment confirmed with the payment service before it is booked on its order
-- (`orders_tb_id`, a table's bill's order for a prepayment). Kept before the service is asked and
-- removed once it answered. One a stopped program left is settled at the next start: the service
-- is asked again about its transaction (`transaction_id` of the smart screen's `screen_order_id`),
-- and money it took is booked through the road that asked (`road`, with its `request` and the
-- smart screen's `client_id`), or kept for the cashier to give back. Local only.
CREATE TABLE paymentAsk (
  request_key text PRIMARY KEY,
  orders_tb_id integer DEFAULT 0,
  amount real DEFAULT 0,
  time text,
  road text,
  request text,
  screen_order_id text,
  transaction_id integer DEFAULT 0,
  client_id text
);
CREATE INDEX idx_paymentAsk_order ON paymentAsk(orders_tb_id);
-- The run that asked: an ask of the running program whose answer it still awaits is never settled by
-- a re-check.
ALTER TABLE paymentAsk ADD run text DEFAULT '';
