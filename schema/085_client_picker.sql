/* The value picker of a record's client finds clients by the start of their name in any case: the
   typed text is compared with the upper-case name, and the index on it lists the matching clients in
   that order a screen at a time without reading the whole table. */

CREATE INDEX IX_IDNTF_UPPER_FIO ON IDNTF COMPUTED BY (UPPER(FIO));
