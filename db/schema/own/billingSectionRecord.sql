CREATE INDEX idx_bsr_billing ON billingSectionRecord(billing_id, type);
