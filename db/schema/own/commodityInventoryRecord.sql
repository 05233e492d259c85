-- Each commodity's stock movements after a moment, with their units: the stock a past period ended
-- with is read back from them, within the index.
CREATE INDEX idx_cir_commodity_time ON commodityInventoryRecord(commodity_id, time, allot, number);
