-- Old form of the ticket statement, kept for its migration and purge.
CREATE TABLE thirdPartyTicketStatement (
  date text,
  v1 real DEFAULT 0,
  v2 real DEFAULT 0,
  v3 real DEFAULT 0,
  v4 real DEFAULT 0,
  v5 real DEFAULT 0,
  v6 real DEFAULT 0,
  v7 real DEFAULT 0,
  v8 real DEFAULT 0,
  v9 real DEFAULT 0,
  v10 real DEFAULT 0
);
