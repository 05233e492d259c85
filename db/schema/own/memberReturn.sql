CREATE INDEX idx_memberReturn_time ON memberReturn(time);
