-- Local copy of the cloud permission groups.
CREATE TABLE permissionType (
  id integer PRIMARY KEY,
  name text
);
