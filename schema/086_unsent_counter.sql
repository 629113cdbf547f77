/* The count of payments the central server does not have yet ("Не отправлено"), kept as running
   deltas so that reading it never visits the unsent payments themselves (a count over the EXT_ID
   index checks every one of them for visibility: 25 ms for 10,000 under a million payments).
   Trigger PAYMENTS_AIUD2 adds +1/-1 in a row of the writing transaction only (TR_ID), so desks
   storing payments at the same time never wait for each other; the sender folds the rows of
   committed transactions into one now and then (snapshot transaction, as PMNT_TOTALS). A payment is
   unsent while its EXT_ID is NULL, except the technical payment '101'. */

CREATE TABLE PMNT_UNSENT (
  TR_ID       BIGINT NOT NULL,
  CNT         INTEGER NOT NULL
);

CREATE INDEX IX_PMNT_UNSENT_TR ON PMNT_UNSENT (TR_ID);

SET TERM ^ ;

CREATE TRIGGER PAYMENTS_AIUD2 FOR PAYMENTS ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 2 AS
DECLARE D INTEGER = 0;
DECLARE TR BIGINT;
BEGIN
  IF (NOT INSERTING AND OLD.EXT_ID IS NULL AND OLD.UID IS DISTINCT FROM '101') THEN
    D = D - 1;
  IF (NOT DELETING AND NEW.EXT_ID IS NULL AND NEW.UID IS DISTINCT FROM '101') THEN
    D = D + 1;
  IF (D = 0) THEN
    EXIT;
  TR = CURRENT_TRANSACTION;
  UPDATE PMNT_UNSENT SET CNT = CNT + :D WHERE TR_ID = :TR;
  IF (ROW_COUNT = 0) THEN
    INSERT INTO PMNT_UNSENT (TR_ID, CNT) VALUES (:TR, :D);
END^

SET TERM ; ^

INSERT INTO PMNT_UNSENT (TR_ID, CNT)
  SELECT CURRENT_TRANSACTION, COUNT(*) FROM PAYMENTS WHERE EXT_ID IS NULL AND UID <> '101';
