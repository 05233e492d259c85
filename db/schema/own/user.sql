CREATE INDEX idx_user_add_time ON user(add_time);
