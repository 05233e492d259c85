-- Statements that failed, with the function and source line.
CREATE TABLE error (
  value text,
  function text,
  line integer DEFAULT 0,
  time text
);
