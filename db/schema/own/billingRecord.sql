-- A move chain is walked by the record it left, among the moves that carried time over.
CREATE INDEX idx_billingRecord_exchange_type_charging ON billingRecord(exchange_id, type, is_charging);
CREATE INDEX idx_billingRecord_number_start ON billingRecord(number, start);
CREATE INDEX idx_billingRecord_type_end ON billingRecord(type, "end");
-- The sessions that ended in a period (the service charge of the overview).
CREATE INDEX idx_billingRecord_end ON billingRecord("end");
CREATE INDEX idx_billingRecord_member ON billingRecord(member_id);
