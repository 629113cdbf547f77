-- Reads of a cashier's action that stay as fast after years of payments as on the first day.
-- The shifts still open on the site (a handful, whatever the history), each cashier's among them: the
-- start-up's and the shift close's look for them, and the receipts left unprinted in them are found
-- through their shifts' payments rather than through every payment the cashier ever took.
-- An older database gets it with kvp-db apply DATABASE schema/075_bounded_reads.sql.
CREATE INDEX IX_SMENA_OPEN ON SMENA (CLS_DAT, OPER_NOM);

-- The journal's open operations (an intent or an unknown outcome) by state first: the device alone no
-- longer walks every operation the device ever carried out.
DROP INDEX IX_DEVICE_OPS_STATE;
CREATE INDEX IX_DEVICE_OPS_STATE ON DEVICE_OPS (STATE, DEVICE);

-- The receipts still to print by their date: the check of unprinted receipts reads those of yesterday and
-- today only, however many receipts the days printed.
CREATE INDEX IX_FR_UNPRINTED ON FR (ERR, DAT);
