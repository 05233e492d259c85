-- Payments asked under the request's own number (a terminal's "order_id", else the page's
-- "request_key"): a prepayment or a goods order's payment sent again (a lost reply, a retry, a
-- restart between) is answered as the first was and books nothing twice. Written with the
-- payment it produced; kind 1 a prepayment (owner: the billing record), 2 a goods order's payment
-- (owner: the order); price the money sent, change what went back of it in cash. Local only.
CREATE TABLE paymentRequest (
  request_key text PRIMARY KEY,
  kind integer DEFAULT 0,
  owner_id integer DEFAULT 0,
  price real DEFAULT 0,
  change real DEFAULT 0,
  time text
);
