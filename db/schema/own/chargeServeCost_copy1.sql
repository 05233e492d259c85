CREATE INDEX idx_chargeServeCost_copy1_setting ON chargeServeCost_copy1(setting_id, set_id);
