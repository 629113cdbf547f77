/*
 * Builds Firebird test databases with SchemaInstaller and hands out copies of them.
 * TestDatabase::shared creates one pristine file per demo flag on first use and keeps it for the
 * rest of the process. Each instance also keeps a working copy that attach() opens, while
 * freshCopy gives a test a file of its own. first_value and now() read single values, and
 * add_earlier_days fills past days with shifts and payments.
 */
#include "test_database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include <QDir>
#include <QFile>
#include <map>

using namespace kvp::db;

TestDatabase& TestDatabase::shared(bool demo)
{
    // Keyed by the demo flag, so at most two databases exist; the first call for a flag pays for
    // creating the schema and later calls return the same object.
    static std::map<bool, std::unique_ptr<TestDatabase>> dbs;
    auto& slot = dbs[demo];
    if (!slot)
        slot.reset(new TestDatabase(demo));
    return *slot;
}

// dir_ is made in the initializer so pristine_ can be placed in it; the pristine file is only ever
// copied, and path_ is the copy that attach() opens.
TestDatabase::TestDatabase(bool demo) : dir_(std::make_unique<QTemporaryDir>())
{
    pristine_ = dir_->filePath(demo ? QStringLiteral("pristine_demo.fdb") : QStringLiteral("pristine.fdb"));
    SchemaInstaller::create(pristine_, QString::fromLatin1(kUser), QString::fromLatin1(kPassword), demo);
    path_ = freshCopy(QStringLiteral("shared.fdb"));
}

QString TestDatabase::folder() const { return dir_->path(); }

std::unique_ptr<Database> TestDatabase::attach() const
{
    auto db = std::make_unique<Database>();
    // Each call opens a new connection to the working copy, not to the pristine file.
    db->attach(path_, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    return db;
}

QString TestDatabase::freshCopy(const QString& name) const
{
    const QString target = dir_->filePath(name);
    // QFile::copy does not overwrite an existing file, so a copy of the same name is removed
    // first.
    QFile::remove(target);
    QFile::copy(pristine_, target);
    // Read and write for owner, group and others, so any account can open the copy for writing.
    QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
    return target;
}

QString first_value(Database& db, const QString& sql, const QVariantMap& params)
{
    Query q(db.main(), sql);
    DbUtils::bindMap(q, params);
    q.open();
    // No row and a NULL first column both give an empty string.
    const QString v = q.eof() || q.isNull(0) ? QString() : q.text(0);
    q.close();
    // Ends the transaction on db.main() that the query ran in.
    db.main().commit();
    return v;
}

QDateTime TestDatabase::now()
{
    auto db = shared().attach();
    Query q(db->main(), QStringLiteral("SELECT CAST(CURRENT_TIMESTAMP AS VARCHAR(24)) FROM RDB$DATABASE"));
    q.open();
    // Keeps the "yyyy-MM-dd HH:mm:ss" part and drops the fractional seconds.
    const QString text = q.text(0).left(19);
    q.close();
    db->main().commit();
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Falls back to the local clock if the server's text does not parse.
    return t.isValid() ? t : QDateTime::currentDateTime();
}

void add_earlier_days(Database& db, int days, int perShift)
{
    Query q(db.main());
    q.setPsql(QStringLiteral(R"(
EXECUTE BLOCK AS
  DECLARE D INTEGER; DECLARE OPR INTEGER; DECLARE I INTEGER; DECLARE K INTEGER; DECLARE SM VARCHAR(20);
  DECLARE U BIGINT; DECLARE SRV VARCHAR(16); DECLARE ACQ BIGINT; DECLARE AMT NUMERIC(18,2);
BEGIN
  D = 1;
  WHILE (D <= %1) DO BEGIN
    OPR = 1;
    WHILE (OPR <= 2) DO BEGIN
      SM = 50000000 + D * 10 + OPR;
      INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM, CLS_DAT, CLS_TIM, ACQ_CHEQUE)
        VALUES (:SM, :OPR, '0101', CURRENT_DATE - :D, '08:00:00',
                IIF(:D = 3 AND :OPR = 2, NULL, CURRENT_DATE - :D), IIF(:D = 3 AND :OPR = 2, NULL, '20:00:00'), '');
      I = 0;
      WHILE (I < %2) DO BEGIN
        K = D * 100000 + OPR * 10000 + I;
        U = 50000000 + K * 2;
        SRV = DECODE(MOD(I, 4), 0, '100', 1, '110', 2, '120', '130');
        AMT = 100 + MOD(K, 900) + MOD(I, 100) / 100.0;
        ACQ = IIF(MOD(I, 4) = 3, 50000000 + K, NULL);
        IF (ACQ IS NOT NULL) THEN
          INSERT INTO ACQUIRING (ID, AMOUNT, RRN, PODR) VALUES (:ACQ, :AMT * 100, :K, '0101');
        INSERT INTO FR (FR_UID, TXT, SM, COM, RCPT, ERR, PODR, DAT)
          VALUES (:U, 'Оплата', :AMT + 10, '10.00', '1', IIF(MOD(:I, 7) = 5, '1', '0'), '0101', CURRENT_DATE - :D);
        INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_UID, COM_TYPE, FR_UID,
                              ACQ_ID, FIO, AB_NOM)
          VALUES (:U, :AMT, CURRENT_DATE - :D, '10:00:00', :OPR, :SM, '0101', :SRV, :U + 1, '1', :U, :ACQ,
                  'Клиент ' || :K, :K);
        INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_TYPE, FR_UID, ACQ_ID)
          VALUES (:U + 1, 10, CURRENT_DATE - :D, '10:00:00', :OPR, :SM, '0101', CAST(:SRV AS INTEGER) + 1, '1', :U, :ACQ);
        IF (SRV = '130') THEN
          INSERT INTO PP (UID, KOD_ORG, NOM_PP, KBK, OKATO) VALUES (:U, '4', 50000000 + :D * 1000 + :I / 10, '1', '1');
        IF (MOD(I, 7) <> 5) THEN
          INSERT INTO DEVICE_OPS (ID, DEVICE, KIND, STATE, AMOUNT, SMENA_NOM, REF, NUM_BEFORE, NUM_AFTER, OPER_NOM,
                                  STARTED, FINISHED)
            VALUES (:U, 'fiscal', 'sale', 'done', :AMT + 10, :SM, :U, :I, :I + 1, :OPR,
                    CURRENT_TIMESTAMP - :D, CURRENT_TIMESTAMP - :D);
        I = I + 1;
      END
      OPR = OPR + 1;
    END
    D = D + 1;
  END
END)").arg(days).arg(perShift));
    // For D = 1, OPR = 2 and I = 3: K = 120003, U = 50240006, service '130', acquiring ID
    // 50120003, and AMT = 100 + 303 + 0.03 = 403.03, with 413.03 on the fiscal row.
    q.execute();
    db.main().commit();
}
