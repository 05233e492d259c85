-- Card refunds through the online payment waiting for the service's word, one per refund order:
-- what is to be taken off the card. The return record and the card-use row are written only when
-- the money went back, so no figure counts a refund before then. Local only.
CREATE TABLE memberReturnPending (
  order_id integer PRIMARY KEY,
  member_id integer DEFAULT 0,
  user_id integer DEFAULT 0,
  balance real DEFAULT 0,
  price real DEFAULT 0,
  is_return integer DEFAULT 0,
  time text,
  remark text,
  type integer DEFAULT 0
);
