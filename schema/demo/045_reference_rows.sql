/* Demo rows of the reference tables that the other demo scripts leave empty, so that every list of
   the table browser opens with something in it: a provider file import rule and a budget payment
   template of the court fee payee (4, service 130). */

INSERT INTO RSI (RSI_ID, RSI_NM, RSI_FMT, RSI_FN, RSI_FLD, RSI_PRM)
VALUES (1, 'Водоканал: лицевые счета (DBF)', 'd', 'imp\voda*.dbf', 'LS,FIO,ADR,SUMMA',
        '1,2,3,4');

INSERT INTO PMNT_TMP (ID, NM, KOD_ORG, STATPLAT, TIPNP, DATAND, NALPRD, OSNPLAT, KBK, OKATO, N_PLAT, SUMM)
VALUES (1, 'Госпошлина в районный суд', '4', '13', '0', '0', '0', '0', '18210803010011050110', '92701000',
        'Государственная пошлина за подачу искового заявления', 300.00);
