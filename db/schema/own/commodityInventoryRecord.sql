-- The stock movements after a moment, with what the stock a past period ended with is read back
-- from (their units by commodity), so that the read stays in the index.
CREATE INDEX idx_cir_moved ON commodityInventoryRecord(time, allot, commodity_id, number);
