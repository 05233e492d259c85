CREATE INDEX idx_iex_commodity ON integralExchangeRecord(commodity_id, type, area_id);
CREATE INDEX idx_iex_time ON integralExchangeRecord(time);
