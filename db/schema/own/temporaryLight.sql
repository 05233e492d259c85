CREATE INDEX idx_temporaryLight_type_end ON temporaryLight(type, "end");
-- The lights that ended in a period (the light statement and its export), whatever their kind.
CREATE INDEX idx_temporaryLight_end ON temporaryLight("end");
