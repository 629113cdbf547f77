-- The main window's payment list in each order its grid offers, read from an index a screen at a time:
-- one day's payments by time, amount and payer (ties by UID), and each service's (cashier's) payments of
-- the day by UID for the orders by service and by cashier name.
CREATE INDEX IX_PAYMENTS_DAT_TIM ON PAYMENTS (DAT, TIM, UID);
CREATE INDEX IX_PAYMENTS_DAT_SUM ON PAYMENTS (DAT, SUM_PRIH, UID);
CREATE INDEX IX_PAYMENTS_DAT_FIO ON PAYMENTS (DAT, FIO, UID);
CREATE INDEX IX_PAYMENTS_SRV_DAT_UID ON PAYMENTS (KOD_SRV, DAT, UID);
CREATE INDEX IX_PAYMENTS_OPER_DAT_UID ON PAYMENTS (OPER_NOM, DAT, UID);
-- the totals of the cashiers' open shifts (numeric "+" with "Платежи текущей смены"), whatever their days
CREATE INDEX IX_PMNT_TOTALS_SMENA ON PMNT_TOTALS (SMENA_NOM);
