CREATE INDEX idx_oprr_transaction ON online_pay_refund_record(transaction_id);
-- A refund asked of the payment service is kept (status 2) before it is sent, with the request key
-- it goes with: asked again after its answer was lost, the same key goes, and the service refunds
-- once. `reversal`: the request of the reversal that asked it, booked by the re-check once it finds
-- the money went back.
ALTER TABLE online_pay_refund_record ADD request_key text DEFAULT '';
ALTER TABLE online_pay_refund_record ADD reversal text DEFAULT '';
CREATE INDEX idx_oprr_asked ON online_pay_refund_record(status, orders_tb_id);
