-- The open lines of a commodity, whatever its history: the available counts read them.
CREATE INDEX idx_ubr_open ON userBuyRecord(is_pay, is_refund, commodity_id, area_id, number);
CREATE INDEX idx_ubr_walk_in ON userBuyRecord(billing_record_id, is_refund, buy_time);
-- The lines bought after a moment.
CREATE INDEX idx_ubr_buy_time ON userBuyRecord(buy_time);
-- Each commodity's lines bought after a moment, with their units: the stock a past period ended
-- with is read back from them, within the index.
CREATE INDEX idx_ubr_commodity_time ON userBuyRecord(commodity_id, buy_time, is_refund, number);
