CREATE INDEX idx_oprr_transaction ON online_pay_refund_record(transaction_id);
-- A refund asked of the payment service is kept (status 2) before it is sent, with the request key
-- it goes with: asked again after its answer was lost, the same key goes, and the service refunds
-- once. `reversal`: the request of the reversal that asked it, booked by the re-check once it finds
-- the money went back.
ALTER TABLE online_pay_refund_record ADD request_key text DEFAULT '';
ALTER TABLE online_pay_refund_record ADD reversal text DEFAULT '';
CREATE INDEX idx_oprr_asked ON online_pay_refund_record(status, orders_tb_id);
-- The command that asked it (the operation's name: "regret", "refund", "commoditySalesReturn",
-- "returnPayBalance" …) and the run that asked: only that command sent again passes the order's
-- guard while the ask is unanswered, and a re-check never settles an ask the running program still
-- awaits.
ALTER TABLE online_pay_refund_record ADD road text DEFAULT '';
ALTER TABLE online_pay_refund_record ADD run text DEFAULT '';
