-- Prepayment refunds asked under the request's own number ("order_id", or the page's
-- "request_key"): a refund sent again (a lost reply, a retry) is answered as the first was and
-- gives nothing back twice. Written with the refund row it produced; the app's refund row of kind
-- 2 refunds no prepayment row (return_pay_id 0). Local only.
CREATE TABLE prepaymentRefundRequest (
  request_key text PRIMARY KEY,
  billing_record_id integer DEFAULT 0,
  return_pay_id integer DEFAULT 0,
  price real DEFAULT 0,
  time text
);
