CREATE INDEX idx_chargeRule_copy1_setting_id ON chargeRule_copy1(setting_id);
