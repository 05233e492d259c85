CREATE INDEX idx_commodityAllot_job_id ON commodityAllot(job_id);
