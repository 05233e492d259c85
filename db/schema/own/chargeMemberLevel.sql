CREATE INDEX idx_chargeMemberLevel_level_set ON chargeMemberLevel(member_level_id, set_id);
