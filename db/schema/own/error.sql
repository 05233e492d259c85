-- Set on an error row written again after its work was rolled back: its statement belongs to
-- work that never happened and is never replayed.
ALTER TABLE error ADD undone integer DEFAULT 0;
