-- Per-card limits on assistant and lease fees.
CREATE TABLE time_card_fee_limits (
  card_id integer DEFAULT 0,
  fee_type text,
  limit_amount real DEFAULT 0
);
