-- Assistants and lease items.
CREATE TABLE assistantUser (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  tel text,
  type integer DEFAULT 0,
  status integer DEFAULT 0,
  is_del integer DEFAULT 0,
  assistant_level_id integer DEFAULT 0,
  award_type integer DEFAULT 0,
  award_value real DEFAULT 0,
  award_total real DEFAULT 0,
  head_pic text,
  ossPath text,
  video_path text,
  video_oss_path text,
  add_time text,
  openid text,
  intro1 text,
  intro2 text,
  worker_id integer DEFAULT 0,
  group_id integer DEFAULT 0,
  show_head_in_screen integer DEFAULT 1
);
