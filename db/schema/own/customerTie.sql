-- Customers' terminals' ties that must outlive a restart: kind 1 a mini-program's tie to a
-- session it opened (owner: the billing record), deleted once the session is paid; kind 2 a
-- smart screen's tie to a goods order it made itself (owner: the order), its newest 32 kept.
-- client_id as the door names it (a relayed client carries the relay's mark); turn orders a
-- client's ties, the oldest first. Read-only scan ties stay in memory. Local only.
CREATE TABLE customerTie (
  client_id text NOT NULL,
  kind integer NOT NULL,
  owner_id integer NOT NULL,
  turn integer DEFAULT 0,
  PRIMARY KEY (client_id, kind, owner_id)
);
CREATE INDEX idx_customerTie_owner ON customerTie(kind, owner_id);
