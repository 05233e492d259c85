CREATE INDEX idx_poolTable_type_number ON poolTable(pool_table_type_id, number);
CREATE INDEX idx_poolTable_light ON poolTable(comChannel, comNumber);
CREATE INDEX idx_poolTable_equipment ON poolTable(equipmentId);
CREATE INDEX idx_poolTable_use_type ON poolTable(use_type);
