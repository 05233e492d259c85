CREATE INDEX idx_mcur_is_our_date ON memberCardUseRecord(is_our, date);
-- A use asked by another venue of the chain carries that request's key (scoped by gone_stadium):
-- a repeat answers the first outcome instead of taking the money again. A card debit asked from
-- the page keeps the page's request number here the same way (its use row, status 3).
ALTER TABLE memberCardUseRecord ADD request_key text DEFAULT '';
CREATE INDEX idx_mcur_request_key ON memberCardUseRecord(request_key, gone_stadium);
