/* The payment entry window's address suggestions look for streets by the start of their name in any
   case and list the first 50 addresses in street order: the index on the upper-case name gives the
   streets in that order without reading the whole directory. */

CREATE INDEX IX_KL_STRT_UPPER_NAME ON KL_STRT COMPUTED BY (UPPER(NAME));
