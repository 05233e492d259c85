CREATE INDEX idx_payRecord_type_date ON payRecord(type, date);
CREATE INDEX idx_payRecord_user ON payRecord(user_id);
CREATE INDEX idx_payRecord_online ON payRecord(online_id);
