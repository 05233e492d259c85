-- Card refunds through the online payment asked from the page under its request number
-- ("request_key"): the refund order the first request made, so that a request sent again after
-- a lost reply is answered with that order (pending still, or booked since) and no second refund
-- waits. Local only.
CREATE TABLE memberReturnRequest (
  request_key text PRIMARY KEY,
  order_id integer DEFAULT 0,
  time text
);
