-- Dates of the ticket statement.
CREATE TABLE thirdPartyTicketStatementDate (
  id integer PRIMARY KEY AUTOINCREMENT,
  date text
);
CREATE INDEX idx_tptsd_date ON thirdPartyTicketStatementDate(date);
