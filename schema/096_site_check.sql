-- The device journal's operations of a day or a shift, read by the site check (kvp-db check) through
-- their start time rather than by walking every operation ever journaled.
CREATE INDEX IX_DEVICE_OPS_STARTED ON DEVICE_OPS (STARTED);
