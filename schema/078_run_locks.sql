/* One row per kind of bulk run that books what it does (the registry export, the registry mailing, the
   sending of unsent payments to the central server). A run updates its row in a transaction that stays
   open, without waiting, for as long as it runs: a second run of the same kind, from this workstation or
   another, finds the row locked and gives up; a run that dies frees it with its attachment. Not
   replicated. */

CREATE TABLE RUN_LOCKS (
  KIND    VARCHAR(20) NOT NULL,
  HOLDER  VARCHAR(100),
  STARTED TIMESTAMP,
  CONSTRAINT PK_RUN_LOCKS PRIMARY KEY (KIND)
);

INSERT INTO RUN_LOCKS (KIND) VALUES ('export');
INSERT INTO RUN_LOCKS (KIND) VALUES ('mail');
INSERT INTO RUN_LOCKS (KIND) VALUES ('backlog');
