-- Approval codes: one static code and a batch of one-time codes.
-- No stadium_id here, the cloud copy adds it.
CREATE TABLE approval_auth_code (
  code text,
  type integer DEFAULT 0,
  can_use_num integer DEFAULT 0,
  code_state integer DEFAULT 0
);
