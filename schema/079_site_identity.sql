/* The site's identity for the central server: one row, made by the first request the site queues (so a
   database copied from a template that never spoke to the server still gets one of its own). Every desk
   of the site database sends it, and the server knows the site's records by it whatever department a
   desk works in. Deleting the row gives the site a new identity. Not replicated. */

CREATE TABLE SITE_ID (
  ID VARCHAR(32) NOT NULL,
  CONSTRAINT PK_SITE_ID PRIMARY KEY (ID)
);
