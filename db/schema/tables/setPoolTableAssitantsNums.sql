-- Most assistants per table at once. One row must exist.
CREATE TABLE setPoolTableAssitantsNums (
  id integer PRIMARY KEY,
  setPoolTableAssitantsNums integer DEFAULT 0,
  time text
);
INSERT INTO setPoolTableAssitantsNums (id, setPoolTableAssitantsNums, time) VALUES (1, 0, '');
