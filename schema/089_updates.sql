-- Program and schema updates.
--
-- UPD_PRG: one row per program version. A database that took a version twice keeps its newest row
-- (the highest UPD_UID), so the start-up query finds exactly one candidate. SHA256 is the upper-case
-- hexadecimal SHA-256 of EXE, checked by a desk before it puts the program in place.
--
-- UPD_SQL.PART: a script made of parts (statements "COMMIT" between them) runs part by part, each in a
-- transaction of its own that also records how many parts are done; a later run goes on with the next.

DELETE FROM UPD_PRG P WHERE EXISTS (SELECT 1 FROM UPD_PRG Q WHERE Q.VRS = P.VRS AND Q.UPD_UID > P.UPD_UID);

ALTER TABLE UPD_PRG ADD CONSTRAINT UNQ1_UPD_PRG UNIQUE (VRS);

ALTER TABLE UPD_PRG ADD SHA256 VARCHAR(64);

ALTER TABLE UPD_SQL ADD PART INTEGER;
