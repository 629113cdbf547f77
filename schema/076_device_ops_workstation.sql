-- The desk a device operation belongs to (host name and work folder): start-up reviews only its own desk's
-- card purchases that no payment stands for, never a purchase of a visit still open at another desk.
ALTER TABLE DEVICE_OPS ADD WORKSTATION VARCHAR(250);
