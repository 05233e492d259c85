-- Customers' terminals' ties that must outlive a restart: kind 1 a mini-program's tie to a
-- session it opened (owner: the billing record), deleted once the session is paid; kind 2 a
-- terminal's tie to a goods order of no session it made itself (owner: the order), deleted once
-- the order is paid or let go; `session_id` the table session the terminal was tied to when it
-- ordered (0: none), whose end lets the order go; `holds` 1 when the order holds its units against
-- the other terminals.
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
ALTER TABLE customerTie ADD session_id integer DEFAULT 0;
ALTER TABLE customerTie ADD holds integer DEFAULT 0;
