/* Keys for the two tables that had none: the sanctions list TERR and the mail settings EML. The table
   browser edits and deletes one row by its key columns; without a key a row cannot be told from an
   equal one. Both keys are filled from their generators when an insert leaves them NULL, so the
   sanctions import and every INSERT naming the old columns go on unchanged. Rows already present get
   their keys here. Neither table is replicated. */

CREATE SEQUENCE "TERR_ID_GEN" START WITH 1000;
CREATE SEQUENCE "EML_ID_GEN" START WITH 1000;

ALTER TABLE TERR ADD TERR_ID BIGINT;
ALTER TABLE EML ADD EML_ID BIGINT;

UPDATE TERR SET TERR_ID = GEN_ID("TERR_ID_GEN", 1) WHERE TERR_ID IS NULL;
UPDATE EML SET EML_ID = GEN_ID("EML_ID_GEN", 1) WHERE EML_ID IS NULL;

ALTER TABLE TERR ALTER TERR_ID SET NOT NULL;
ALTER TABLE EML ALTER EML_ID SET NOT NULL;

ALTER TABLE TERR ADD CONSTRAINT PK_TERR PRIMARY KEY (TERR_ID);
ALTER TABLE EML ADD CONSTRAINT PK_EML PRIMARY KEY (EML_ID);

SET TERM ^ ;
CREATE TRIGGER TERR_BI0 FOR TERR ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.TERR_ID IS NULL) THEN NEW.TERR_ID = GEN_ID("TERR_ID_GEN", 1);
END^

CREATE TRIGGER EML_BI0 FOR EML ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.EML_ID IS NULL) THEN NEW.EML_ID = GEN_ID("EML_ID_GEN", 1);
END^
SET TERM ; ^
