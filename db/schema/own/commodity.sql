CREATE INDEX idx_commodity_name ON commodity(name);
