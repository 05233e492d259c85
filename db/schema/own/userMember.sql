CREATE INDEX idx_userMember_buy_time ON userMember(buy_time);
CREATE INDEX idx_userMember_card ON userMember(card_id, status);
CREATE INDEX idx_userMember_level ON userMember(level_id, status);
