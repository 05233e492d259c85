CREATE INDEX idx_tpbd_record_start ON timePauseByDivided(billingRecordId, start);
