CREATE INDEX idx_arl_order ON assistantRecordLine(order_id);
