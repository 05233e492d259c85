-- Permissions granted to a role (type 1) or to one account (type 2).
-- No id: rows are copied to the cloud by type and r_u_id, and rewritten as a whole per role or account.
CREATE TABLE adminPermission (
  type integer DEFAULT 0,
  permission_id integer DEFAULT 0,
  r_u_id integer DEFAULT 0
);
