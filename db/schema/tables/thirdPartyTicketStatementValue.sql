-- Ticket statement amounts per date and ticket kind.
CREATE TABLE thirdPartyTicketStatementValue (
  id integer PRIMARY KEY AUTOINCREMENT,
  date_id integer DEFAULT 0,
  ticket_id integer DEFAULT 0,
  data real DEFAULT 0
);
CREATE INDEX idx_tptsv_key ON thirdPartyTicketStatementValue(date_id, ticket_id);
