-- Statements for the home venue of chain-store cards.
CREATE TABLE sqlCloud (
  value text,
  stadium_id text,
  timestamp text
);
