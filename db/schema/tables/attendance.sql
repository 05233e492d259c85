-- Clock-in and clock-out punches of accounts.
CREATE TABLE attendance (
  id integer PRIMARY KEY AUTOINCREMENT,
  attendanceTime text,
  name text,
  roleId integer DEFAULT 0,
  adminId integer DEFAULT 0,
  attendanceType integer DEFAULT 0,
  start text,
  "end" text
);
