-- Per-card limits on commodity payments.
CREATE TABLE time_card_limits (
  card_id integer DEFAULT 0,
  commodity_limit real DEFAULT 0
);
