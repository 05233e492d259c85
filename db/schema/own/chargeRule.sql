CREATE INDEX idx_chargeRule_set_id ON chargeRule(set_id);
