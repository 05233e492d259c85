-- End of the current leave or rest of an assistant, at most one row per assistant.
CREATE TABLE assistantUserTimer (
  time text,
  assistant_id integer DEFAULT 0
);
