CREATE INDEX idx_festivalList_level_rule ON festivalList(cardtype, ruleId);
