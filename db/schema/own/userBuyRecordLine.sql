-- The units given back after a moment: the stock a past period ended with is read back from them.
CREATE INDEX idx_ubrl_time ON userBuyRecordLine(time);
