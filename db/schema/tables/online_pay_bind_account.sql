-- The online payment account of the venue, one row per venue.
-- Has its own stadium_id, so it is never row-copied to the cloud.
CREATE TABLE online_pay_bind_account (
  stadium_id integer PRIMARY KEY,
  account_id text,
  ras_private_key text,
  ras_public_key text,
  stadium_name text,
  is_use integer DEFAULT 0,
  account_state integer DEFAULT 0
);
