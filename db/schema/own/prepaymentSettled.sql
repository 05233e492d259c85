-- When each line taken in advance for a bill (预付费) was settled by its bill's close: the line's
-- paid mark says only that it is settled now, so a day or shift that ended before its close reads
-- it as still waiting. The first close that settles it is kept. Local only.
CREATE TABLE prepaymentSettled (
  line_id integer PRIMARY KEY,
  time text
);
