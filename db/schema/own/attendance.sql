CREATE INDEX idx_attendance_time ON attendance(attendanceTime);
CREATE INDEX idx_attendance_name ON attendance(name);
