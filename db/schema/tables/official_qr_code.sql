-- Official QR code pictures downloaded from the cloud.
CREATE TABLE official_qr_code (
  id integer PRIMARY KEY AUTOINCREMENT,
  type text,
  md5 text,
  imgurl text,
  title text,
  info text,
  sort integer DEFAULT 0
);
