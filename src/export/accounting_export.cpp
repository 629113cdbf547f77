/*
 * Produces the department's accounting export: cash documents or payment orders as text, or the
 * PKO workbook. Each run follows one path: prepare reads the department's bis row and checks its
 * folder, recoverPending settles copies left by earlier runs, a new EXP_UID marks the day's
 * unexported payments in one transaction, and the documents are written to a numbered working file
 * under exp/. book then writes a locked temporary copy into the accounting folder, inserts the
 * EXPRT row and commits; publish gives the copy its final name with a hard link that never
 * replaces a file. Any failure before the commit rolls back the marks and deletes the copy;
 * failure_of turns the exception into the error text of the AccountingResult.
 */
#include "export/accounting_export.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "export/document_template.h"
#include "export/export_error.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/file_write.h"
#include "util/log.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <xlsxwriter.h>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {

// Used as kFailed + the configured path whenever the accounting folder cannot be used.
const QString kFailed = QStringLiteral("Выгрузка не удалась. Проверьте доступность ");

// The path in the file system's encoding, for the POSIX calls below.
QByteArray native(const QString& path) { return QFile::encodeName(path); }

// `text` cut or padded with blanks to `width`, then one blank.
QString cell(const QString& text, int width) { return text.leftJustified(width, QLatin1Char(' '), true) + QLatin1Char(' '); }
// `text` padded with blanks to `width` (never cut), then one blank.
QString padded(const QString& text, int width) { return text.leftJustified(width) + QLatin1Char(' '); }

// fsync on the directory makes a created, linked or removed entry durable; a folder that cannot be
// opened is skipped silently.
void syncFolder(const QString& dir)
{
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The temporary copy of an export in the accounting directory, ".kvp-<EXP_UID>.part". The writer holds an
// exclusive lock on it until it has its final name, so a run on another desk never takes it for a leftover.
class PendingCopy {
public:
    // E.g. id 42 gives "<dir>/.kvp-42.part", so each export number has its own temporary name.
    PendingCopy(const QString& dir, qint64 id) : dir_(dir), path_(dir + QStringLiteral("/.kvp-%1.part").arg(id)) {}
    ~PendingCopy()
    {
        // The copy is removed only when write() opened it and it was neither published nor booked,
        // so a run failing before its commit leaves nothing, while a committed copy stays for
        // recoverPending; closing the descriptor also releases the lock.
        if (fd_ >= 0) {
            if (!published_ && !booked_)
                ::unlink(native(path_).constData());
            ::close(fd_);
        }
    }
    // Copying is refused because the object owns the descriptor and its lock.
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    // Creates, writes and syncs the copy; the Russian reason on failure.
    QString write(const QByteArray& bytes)
    {
        // O_EXCL makes creation fail if the name already exists instead of reusing that file.
        fd_ = ::open(native(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return QStringLiteral("Не удалось создать файл %1: %2").arg(path_, QString::fromLocal8Bit(strerror(errno)));
        // LOCK_NB fails at once if another process holds the lock rather than waiting for it.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            return QStringLiteral("Файл %1 занят.").arg(path_);
        qint64 done = 0;
        // The loop continues after short writes and retries when a signal interrupts the call.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A full disk gets its own message; every other write error gets the generic one.
                return errno == ENOSPC ? QStringLiteral("Недостаточно места на диске: ") + path_
                                       : QStringLiteral("Не удалось записать файл %1.").arg(path_);
            }
            done += n;
        }
        // The bytes reach the disk before book commits the EXPRT row that refers to them.
        if (::fsync(fd_) != 0)
            return errno == ENOSPC ? QStringLiteral("Недостаточно места на диске: ") + path_
                                   : QStringLiteral("Не удалось записать файл %1.").arg(path_);
        // still ours under its name (a leftover sweep between creating and locking would have removed it)
        struct stat byName {}, byFd {};
        // Matching inode numbers of the name and of the open descriptor prove the name still
        // refers to this copy.
        if (::stat(native(path_).constData(), &byName) != 0 || ::fstat(fd_, &byFd) != 0 || byName.st_ino != byFd.st_ino)
            return QStringLiteral("Файл %1 удален во время выгрузки.").arg(path_);
        // The directory is synced so the new entry survives as well as its data.
        syncFolder(dir_);
        return QString();
    }

    // Gives the booked copy its final name without replacing a file: `name`, or for a numbered name the
    // next free number. The name taken, empty when the name is held (the copy then waits under its
    // temporary name for the next run).
    QString publish(const QString& name, bool numbered) { return take_name(path_, dir_, name, numbered, &published_); }

    // link, unlike rename, fails with EEXIST instead of replacing an existing file; after a
    // successful link the temporary name is removed, and `done`, when given, is set. At most 99999
    // names are tried; any other error, or EEXIST on a fixed name, gives empty text.
    static QString take_name(const QString& from, const QString& dir, const QString& name, bool numbered, bool* done)
    {
        QString candidate = name;
        for (int n = 1; n < 100000; ++n) {
            if (::link(native(from).constData(), native(dir + QLatin1Char('/') + candidate).constData()) == 0) {
                ::unlink(native(from).constData());
                syncFolder(dir);
                if (done)
                    *done = true;
                return candidate;
            }
            if (errno != EEXIST || !numbered)
                return QString();
            candidate = next_number(candidate);
        }
        return QString();
    }

    // "051024FR.11" -> "051024FR.12", "PKO3.xlsx" -> "PKO4.xlsx".
    static QString next_number(const QString& name)
    {
        // The lazy prefix lets the last run of digits before an optional ".xlsx" be the number; a
        // name without such digits, e.g. "ABC", becomes "ABC1".
        static const QRegularExpression re(QStringLiteral("^(.*?)(\\d+)(\\.xlsx)?$"));
        const auto m = re.match(name);
        if (!m.hasMatch())
            return name + QLatin1Char('1');
        // The number goes through toLongLong, so leading zeros are lost: "R007" becomes "R8" and
        // "PKO9.xlsx" becomes "PKO10.xlsx".
        return m.captured(1) + QString::number(m.captured(2).toLongLong() + 1) + m.captured(3);
    }

    QString path() const { return path_; }
    // The copy's export is committed: from now on the copy is kept whatever happens to its name.
    void setBooked() { booked_ = true; }

private:
    QString dir_, path_;
    // -1 until write() opens the file; the destructor does nothing while it stays -1.
    int fd_ = -1;
    bool published_ = false;
    bool booked_ = false;
};

// The smallest `prefix` + n + `suffix` (n from 1) that does not exist in `dir`, created empty there so that
// no other run takes it.
QString claim_numbered(const QString& dir, const QString& prefix, const QString& suffix)
{
    // Opening with NewOnly fails on an existing file, so the loop moves on to the next n; e.g.
    // with FR.1 and FR.2 present, FR.3 is created and returned.
    for (int n = 1; n < 1000000; ++n) {
        const QString path = dir + QLatin1Char('/') + prefix + QString::number(n) + suffix;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // An open that failed on a name that does not exist is a real error rather than a taken
        // name, so the search stops.
        if (!QFile::exists(path))
            throw ExportError(QStringLiteral("Не удалось создать рабочий файл %1.").arg(path));
    }
    throw ExportError(QStringLiteral("Нет свободного имени рабочего файла в %1.").arg(dir));
}

// The file already exists empty from claim_numbered; Truncate replaces whatever it holds, and a
// short write or failed flush throws with write_failure's text.
void write_working(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        throw ExportError(write_failure(path, f, bytes.size()));
}

// gen_id advances the generator by `step` and returns its new value; e.g. with step 2 and the
// generator at 10, 12 is returned.
qint64 next_value(Transaction& tr, const char* generator, int step)
{
    Query q(tr, QStringLiteral("select gen_id(\"%1\", %2) from rdb$database").arg(QString::fromLatin1(generator)).arg(step));
    q.open();
    return q.integer(0);
}

// The department's accounting settings and its export format.
struct Setup {
    // path is the configured value as stored in bis, dir the resolved folder that
    // accounting_directory checked.
    QString path, dir, kassa, usr, nokomis;
    // formatId stays 0 when read_setup is called without the format.
    int formatId = 0;
    QString formatName, header, footer;
};

// One template of the format.
struct Template {
    DocumentTemplate text;
    DocumentCode code = DocumentCode::Unknown;
    // encp keeps the template's code page name as stored, for the error message when it is
    // unknown.
    QString encp;
};

} // namespace

QString AccountingResult::question() const
{
    // Amounts are written with '.' as the decimal separator.
    return QStringLiteral("Выгружены платежи\nКассовые документы на сумму ") + cashTotal.text(QLatin1Char('.')) +
           QStringLiteral("\nПлатежные документы на сумму ") + orderTotal.text(QLatin1Char('.')) +
           QStringLiteral("\nПоказать отчет?");
}

QString AccountingResult::pkoQuestion() const
{
    return QStringLiteral("Файл ") + finalPath + QStringLiteral(" сформирован.\nВыгружены платежи\nКассовые документы на сумму ") +
           cashTotal.text(QLatin1Char('.')) + QStringLiteral("\nПоказать отчет?");
}

QString accounting_directory(const QString& path, const QString& workFolder, QString* error)
{
    // Backslashes are turned into slashes first, so a path typed with either separator is
    // recognized.
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A drive letter such as "C:" or a leading "//" marks a Windows path, which is refused like an
    // empty one.
    const bool windows = (p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter()) || p.startsWith(QLatin1String("//"));
    QString dir;
    if (!p.isEmpty() && !windows) {
        // A relative path is resolved against workFolder, e.g. "exp" with workFolder "/w" gives
        // "/w/exp".
        dir = QDir::cleanPath(QDir(workFolder).absoluteFilePath(p));
        // a file can be created there (a probe, removed at once)
        const QString probe = dir + QStringLiteral("/.kvp-probe-%1").arg(::getpid());
        // The probe name carries the process id so two desks probing at once do not collide; a
        // path that is not a directory skips the probe.
        const int fd = QFileInfo(dir).isDir() ? ::open(native(probe).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) : -1;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(native(probe).constData());
            return dir;
        }
    }
    // Every failure gives the same message, with the path as configured rather than as resolved.
    if (error)
        *error = kFailed + path;
    return QString();
}

// Holds the state of one text export: the run's transaction and settings, the day, the run's clock
// time, the templates by document type, the growing file body and the result.
struct AccountingExport::Run {
    AccountingExport& self;
    Transaction& tr;
    Setup setup;
    QDate date;
    QDateTime now;
    std::map<int, Template> templates;
    QHash<int, QString> typeNames;
    QByteArray body;
    AccountingResult result;

    QString today(const char* fmt) const { return now.date().toString(QString::fromLatin1(fmt)); }

    // The values every document gets: the run's date in three formats, the desk's account and bank
    // identifier, and the operator's name.
    DocumentValues common() const
    {
        DocumentValues v;
        v.set("d_pl", today("dd/MM/yy"));
        v.set("d_plf", today("dd/MM/yyyy"));
        v.set("cacc", self.desk_.cacc);
        v.set("bikbnk", self.desk_.bikbnk);
        v.set("dt", today("dd.MM.yyyy"));
        v.set("name", self.desk_.operName);
        return v;
    }

    QString typeName(int type) const
    {
        // A type missing from pdoc_type is shown by its number.
        return typeNames.contains(type) ? typeNames.value(type) : QString::number(type);
    }

    // Type names are read only for messages; templates are read in pdoctemp_uid order, and for a
    // repeated type the first one, with the lowest uid, is kept.
    void loadTemplates()
    {
        Query t(tr, QStringLiteral("select pdoctype_uid, pdoctype_name from pdoc_type"));
        for (t.open(); !t.eof(); t.next())
            typeNames.insert(static_cast<int>(t.integer(0)), t.text(1));
        t.close();
        Query q(tr, QStringLiteral("select pdoctype_uid, tmplt, encp from pdoc_temp where expfmt_uid = :F"
                                   " and pdoctype_uid is not null order by pdoctemp_uid"));
        q.setParam(QStringLiteral("F"), setup.formatId);
        for (q.open(); !q.eof(); q.next()) {
            const int type = static_cast<int>(q.integer(0));
            if (templates.count(type))
                continue;
            // An unknown code page is kept as DocumentCode::Unknown here and refused only when
            // requireTemplate is asked for that type.
            templates[type] = {DocumentTemplate(q.text(1)), document_code(q.text(2)), q.text(2)};
        }
    }

    // Every template the documents need, with a known code page; else the run stops.
    void requireTemplate(int type) const
    {
        const auto it = templates.find(type);
        if (it == templates.end())
            throw ExportError(QStringLiteral("Нет шаблона документа \"%1\" (тип %2) для формата выгрузки \"%3\". Выгрузка не выполнена.")
                                  .arg(typeName(type)).arg(type).arg(setup.formatName));
        if (it->second.code == DocumentCode::Unknown)
            throw ExportError(QStringLiteral("Шаблон документа \"%1\" (тип %2) формата выгрузки \"%3\" имеет неизвестную кодировку \"%4\""
                                             " (нужна CP866 или WIN1251). Выгрузка не выполнена.")
                                  .arg(typeName(type)).arg(type).arg(setup.formatName, it->second.encp));
    }

    void writeDocument(int type, const DocumentValues& values)
    {
        // at() is used because requireTemplate has already checked every type before any document
        // is written.
        const Template& t = templates.at(type);
        const QString text = t.text.expand(values);
        // A template that expands to empty text adds nothing to the body, not even a line end.
        if (text.isEmpty())
            return;
        // Each document is encoded in its own template's code page and followed by CR LF.
        body += encode_document(text, t.code);
        body += "\r\n";
    }

    // Cash documents of the payments marked with the run's number.
    void cashDocuments()
    {
        struct Group {
            QString prim, kodSrv, account, tdoc, ksym, prim1, debet, usr, kassa;
            Money total;
            qint64 count = 0;
            bool commission = false;
            // Type 2 is the cash document for a service without a debet account.
            int type = 2;
        };
        std::vector<Group> groups;
        {
            // Payments are grouped by service and by the department's bis settings; commission
            // services without a debet are left out when bis.nokomis is '1' or '3', and groups
            // whose sum is not positive are dropped.
            Query q(tr, QStringLiteral(
                "select s.prim, p.kod_srv, sum(p.sum_prih), count(*), s.account, s.tdoc, s.ksym, s.prim1, s.debet,"
                " b.usr, b.kassa, s.is_k"
                " from payments p join service s on s.kod_srv = p.kod_srv left join bis b on b.podr = p.podr"
                " where p.exp_uid = :ID and p.dat = :DAT"
                " and not (s.is_k = '1' and coalesce(s.debet, '') = '' and coalesce(b.nokomis, '') in ('1', '3'))"
                " group by s.prim, p.kod_srv, s.account, s.tdoc, s.ksym, s.prim1, s.debet, b.usr, b.kassa, s.is_k"
                " having sum(p.sum_prih) > 0 order by s.prim, p.kod_srv, b.usr, b.kassa"));
            q.setParam(QStringLiteral("ID"), result.expUid);
            q.setParam(QStringLiteral("DAT"), date);
            for (q.open(); !q.eof(); q.next()) {
                Group g;
                g.prim = q.text(0);
                g.kodSrv = q.text(1);
                g.total = q.amount(2);
                g.count = q.integer(3);
                g.account = q.text(4);
                g.tdoc = q.text(5);
                g.ksym = q.text(6);
                g.prim1 = q.text(7);
                g.debet = q.text(8);
                g.usr = q.text(9);
                g.kassa = q.text(10);
                g.commission = q.text(11) == QLatin1String("1");
                // E.g. no debet gives type 2; a debet on a commission service gives 4; a debet on
                // any other service gives 11.
                g.type = g.debet.isEmpty() ? 2 : (g.commission ? 4 : 11);
                groups.push_back(g);
            }
        }
        // All templates are checked before the first document, so a missing one stops the run with
        // an empty body.
        for (const Group& g : groups)
            requireTemplate(g.type);
        for (const Group& g : groups) {
            // Each group takes two numbers: num is the first, num2 the second; with the generator
            // at 10, num is 11 and num2 12.
            const qint64 second = next_value(tr, "numpp_gen", 2);
            const QString num = QString::number(second - 1);
            DocumentValues v = common();
            v.set("opr", g.tdoc);
            v.set("num", num);
            v.set("ks", g.kassa);
            v.set("kr", g.account);
            v.set("sm", g.total.text(QLatin1Char('.')));
            v.set("ksym", g.ksym);
            v.set("usr", g.usr);
            v.set("p1", g.prim1);
            v.set("kl", QString::number(g.count));
            // The debet goes to dbt for commission groups and to kr2 for all others, never to
            // both.
            v.set("dbt", g.commission ? g.debet : QString());
            v.set("sumkop", kopecks_text(g.total));
            v.set("kod_srv", g.kodSrv);
            v.set("kr2", g.commission ? QString() : g.debet);
            v.set("num2", QString::number(second));
            writeDocument(g.type, v);
            // Commission documents (type 4) are written but not counted in cashTotal.
            if (g.type != 4)
                result.cashTotal += g.total;
            // cell cuts the service name to 20 characters, while padded never cuts, so a long
            // number or amount pushes the rest of the line right.
            result.protocol << cell(g.prim, 20) + cell(QLatin1Char('0') + g.tdoc, 8) + padded(num, 10) +
                                   padded(QString::number(g.count), 10) + padded(g.total.text(QLatin1Char('.')), 11);
        }
    }

    // Payment orders of the payments marked with the run's number: per payment (PP '1'), then per payee (PP '2').
    void paymentOrders()
    {
        // Orders are built completely first so that every type and template is checked before
        // anything is written.
        struct Order {
            DocumentValues values;
            int type = 0;
            QString service, protocol;
            Money amount;
            bool typeSet = false;
        };
        std::vector<Order> orders;
        {
            // Each payment of a PP '1' service gets its own order; column 28 is the debet of the
            // service's commission service and column 29 the linked commission payment.
            Query q(tr, QStringLiteral(
                "select p.uid, p.kod_srv, p.sum_prih, p.fio, p.adr, pp.nom_pp, pp.inn, pp.n_plat, pp.statplat, pp.osnplat,"
                " pp.nalprd, pp.datand, pp.tipnp, pp.kbk, pp.okato, pp.uip, pp.ls, o.och, o.bik, o.bank, o.cacc, o.acc,"
                " o.payee, o.inn, o.kpp, s.account, s.pdoctype_uid, b.usr, k.debet, c.sum_prih"
                " from payments p join pp on pp.uid = p.uid join service s on s.kod_srv = p.kod_srv"
                " left join orgn o on o.kod_org = pp.kod_org left join bis b on b.podr = p.podr"
                " left join service k on k.kod_srv = s.kod_k left join payments c on c.uid = p.com_uid"
                " where p.exp_uid1 = :ID and p.dat = :DAT and s.pp = '1' order by pp.nom_pp, p.uid"));
            q.setParam(QStringLiteral("ID"), result.expUid);
            q.setParam(QStringLiteral("DAT"), date);
            for (q.open(); !q.eof(); q.next()) {
                Order o;
                const Money full = q.amount(2);
                QString purpose = q.text(7);
                o.amount = full;
                if (!q.text(28).isEmpty()) {
                    // A missing commission payment counts as zero; e.g. 1000.00 with a 15.00
                    // commission gives 985.00, and the amount quoted in the purpose is replaced to
                    // match.
                    o.amount = full - (q.isNull(29) ? Money() : q.amount(29));
                    purpose = replace_quoted_amount(purpose, full, o.amount);
                }
                const QString num = q.text(5);
                const QString payee = payee_with_account(q.text(22), q.text(16));
                o.service = q.text(1);
                // A service with no document type is recorded here and refused below with its
                // code.
                o.typeSet = !q.isNull(26);
                o.type = o.typeSet ? static_cast<int>(q.integer(26)) : 0;
                DocumentValues& v = o.values;
                v = common();
                v.set("num", num);
                v.set("kr", q.text(25));
                v.set("sm", o.amount.text(QLatin1Char('.')));
                v.set("usr", q.text(27));
                v.set("p1", purpose);
                v.set("och", q.text(17));
                v.set("fio", q.text(3));
                v.set("adr", q.text(4));
                v.set("inn", q.text(6));
                v.set("bik", q.text(18));
                v.set("bank", q.text(19));
                v.set("caccp", q.text(20));
                v.set("accp", q.text(21));
                v.set("payee", payee);
                v.set("payeeinn", q.text(23));
                v.set("payeekpp", q.text(24));
                v.set("statplat", q.text(8));
                v.set("osnplat", q.text(9));
                v.set("nalprd", q.text(10));
                v.set("datand", q.text(11));
                v.set("tipnp", q.text(12));
                v.set("kbk", q.text(13));
                v.set("okato", q.text(14));
                v.set("sumkop", kopecks_text(o.amount));
                v.set("kod_srv", o.service);
                v.set("uip", q.text(15));
                // Each single order is logged with code "01" and a count of 1.
                o.protocol = cell(payee, 20) + cell(QStringLiteral("01"), 8) + padded(num, 10) + padded(QStringLiteral("1"), 10) +
                             padded(o.amount.text(QLatin1Char('.')), 11);
                orders.push_back(std::move(o));
            }
        }
        struct Summary {
            QString account, org, payee, inn, kpp, acc, bank, bik, cacc, och, nazn, debet;
            int type = 0;
            bool typeSet = false;
            Money total, commission;
            qint64 count = 0;
            QString num;
        };
        std::vector<Summary> summaries;
        {
            // PP '2' payments are grouped per payee organisation; "order by 17, 2" sorts by the
            // smallest nom_pp, which becomes the group's number, then by organisation code.
            Query q(tr, QStringLiteral(
                "select s.account, pp.kod_org, o.payee, o.inn, o.kpp, o.acc, o.bank, o.bik, o.cacc, o.och, o.nazn,"
                " s.pdoctype_uid, k.debet, s.kod_k, sum(p.sum_prih), count(*), min(pp.nom_pp), sum(c.sum_prih)"
                " from payments p join pp on pp.uid = p.uid join service s on s.kod_srv = p.kod_srv"
                " left join orgn o on o.kod_org = pp.kod_org"
                " left join service k on k.kod_srv = s.kod_k left join payments c on c.uid = p.com_uid"
                " where p.exp_uid1 = :ID and p.dat = :DAT and s.pp = '2'"
                " group by s.account, pp.kod_org, o.payee, o.inn, o.kpp, o.acc, o.bank, o.bik, o.cacc, o.och, o.nazn,"
                " s.pdoctype_uid, k.debet, s.kod_k order by 17, 2"));
            q.setParam(QStringLiteral("ID"), result.expUid);
            q.setParam(QStringLiteral("DAT"), date);
            for (q.open(); !q.eof(); q.next()) {
                Summary s;
                s.account = q.text(0);
                s.org = q.text(1);
                s.payee = q.text(2);
                s.inn = q.text(3);
                s.kpp = q.text(4);
                s.acc = q.text(5);
                s.bank = q.text(6);
                s.bik = q.text(7);
                s.cacc = q.text(8);
                s.och = q.text(9);
                s.nazn = q.text(10);
                s.typeSet = !q.isNull(11);
                s.type = s.typeSet ? static_cast<int>(q.integer(11)) : 0;
                s.debet = q.text(12);
                s.total = q.amount(14);
                s.count = q.integer(15);
                s.num = q.text(16);
                // A group without commission payments gets zero commission.
                s.commission = q.isNull(17) ? Money() : q.amount(17);
                summaries.push_back(s);
            }
        }
        // Both lists are checked before writing, so an untyped service or a missing template stops
        // the run with nothing written.
        for (const Order& o : orders) {
            if (!o.typeSet)
                throw ExportError(QStringLiteral("У поставщика %1 не задан тип платежного документа. Выгрузка не выполнена.").arg(o.service));
            requireTemplate(o.type);
        }
        for (const Summary& s : summaries) {
            if (!s.typeSet)
                throw ExportError(QStringLiteral("У поставщиков получателя %1 не задан тип платежного документа. Выгрузка не выполнена.").arg(s.org));
            requireTemplate(s.type);
        }
        // Single orders come first in the file, then the payee summaries; both count in
        // orderTotal.
        for (const Order& o : orders) {
            writeDocument(o.type, o.values);
            result.orderTotal += o.amount;
            result.protocol << o.protocol;
        }
        // E.g. nokomis "1" with a debet, total 5000.00 and commission 50.00 gives 4950.00; nokomis
        // "2" or "3" keeps 5000.00.
        const bool commissionOut = setup.nokomis != QLatin1String("2") && setup.nokomis != QLatin1String("3");
        for (const Summary& s : summaries) {
            const Money amount = (!s.debet.isEmpty() && commissionOut) ? s.total - s.commission : s.total;
            result.orderTotal += amount;
            // The registry number is one more than the highest rs_num of the rs_id belonging to
            // the first service linked to the organisation, and "1" when there is none.
            QString rnom = QStringLiteral("1");
            {
                Query r(tr, QStringLiteral(
                    "select max(x.rs_num) from rs_exp x where x.rs_id = (select first 1 sv.rs_id from org_srv l"
                    " join service sv on sv.kod_srv = l.kod_srv where l.kod_org = :ORG order by l.lnk_id)"));
                r.setParam(QStringLiteral("ORG"), s.org);
                r.open();
                if (!r.eof() && !r.isNull(0))
                    rnom = QString::number(r.integer(0) + 1);
            }
            {
                // the payee's orders of this export take the group's number
                Query u(tr, QStringLiteral(
                    "update pp set nom_pp = :NOM where kod_org = :ORG and uid in (select p.uid from payments p"
                    " join service s on s.kod_srv = p.kod_srv where p.exp_uid1 = :ID and p.dat = :DAT and s.pp = '2')"));
                // The group's number is the text of min(nom_pp) converted to an integer.
                u.setParam(QStringLiteral("NOM"), s.num.toLongLong());
                u.setParam(QStringLiteral("ORG"), s.org);
                u.setParam(QStringLiteral("ID"), result.expUid);
                u.setParam(QStringLiteral("DAT"), date);
                u.execute();
            }
            result.protocol << cell(s.payee, 20) + cell(QStringLiteral("01"), 8) + padded(s.num, 10) +
                                   padded(QString::number(s.count), 10) + padded(amount.text(QLatin1Char('.')), 11);
            DocumentValues v = common();
            v.set("num", s.num);
            v.set("kr", s.account);
            v.set("sm", amount.text(QLatin1Char('.')));
            // A summary has no single payer: usr is fixed, fio carries the payment count and the
            // purpose is the organisation's nazn cut to 209 characters.
            v.set("usr", QStringLiteral("S002"));
            v.set("p1", s.nazn.left(209));
            v.set("och", s.och);
            v.set("fio", QString::number(s.count));
            v.set("bik", s.bik);
            v.set("bank", s.bank);
            v.set("caccp", s.cacc);
            v.set("accp", s.acc);
            v.set("payee", s.payee);
            v.set("payeeinn", s.inn);
            v.set("payeekpp", s.kpp);
            v.set("sumkop", kopecks_text(amount));
            // kod_srv carries the organisation code rather than a service code.
            v.set("kod_srv", s.org);
            v.set("rnom", rnom);
            writeDocument(s.type, v);
        }
    }
};

AccountingExport::AccountingExport(Database& db, Log& log, const Clock& clock, AccountingDesk desk)
    : db_(db), log_(log), clock_(clock), desk_(std::move(desk))
{
}

AccountingResult AccountingExport::cashDocuments(const QDate& date) { return documents(Kind::Cash, date); }
AccountingResult AccountingExport::paymentOrders(const QDate& date) { return documents(Kind::Orders, date); }

namespace {

Setup read_setup(Database& db, const QString& podr, bool format)
{
    Setup s;
    // The settings are read and committed in a transaction of their own, before the run's
    // transaction starts.
    Transaction tr(db, Transaction::Kind::ReadOnly);
    Query q(tr, QStringLiteral("select b.path, b.kassa, b.usr, b.expfmt_uid, b.nokomis, f.expfmt_uid, f.expfmt_name,"
                               " f.expfmt_head, f.expfmt_end from bis b left join exp_fmt f on f.expfmt_uid = b.expfmt_uid"
                               " where b.podr = :PODR"));
    q.setParam(QStringLiteral("PODR"), podr);
    q.open();
    // A department without a bis row cannot export at all.
    if (q.eof())
        throw ExportError(QStringLiteral("Нет настроек выгрузки в БИС для подразделения %1.").arg(podr));
    s.path = q.text(0);
    s.kassa = q.text(1);
    s.usr = q.text(2);
    s.nokomis = q.text(4);
    if (format) {
        // Column 5 comes from the left join, so it is null both when bis names no format and when
        // the named format does not exist.
        if (q.isNull(5))
            throw ExportError(QStringLiteral("Для подразделения %1 не задан формат выгрузки в БИС.").arg(podr));
        s.formatId = static_cast<int>(q.integer(5));
        s.formatName = q.text(6);
        s.header = q.text(7);
        s.footer = q.text(8);
    }
    q.close();
    tr.commit();
    return s;
}

// Runs `work`; the Russian message of what stopped it.
template <class Work>
QString failure_of(Work work)
{
    // ExportError and DbError give their Russian texts and any other std::exception its what();
    // other exception types are not caught here, and empty text means `work` finished.
    try {
        work();
    } catch (const ExportError& e) {
        return e.message();
    } catch (const DbError& e) {
        return e.userText();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

namespace {

// The department's settings with its accounting folder checked (the reason in an ExportError).
Setup prepare(Database& db, const AccountingDesk& desk, bool format)
{
    // The bis row is read before the folder is checked, because the folder comes from it.
    Setup setup = read_setup(db, desk.podr, format);
    QString why;
    // the program's own exp/ first: the demo's PATH is that folder
    QDir().mkpath(QDir(desk.workFolder).filePath(QStringLiteral("exp")));
    // An unusable folder stops the run before anything is marked.
    setup.dir = accounting_directory(setup.path, desk.workFolder, &why);
    if (setup.dir.isEmpty())
        throw ExportError(why);
    return setup;
}

QString make_exp_folder(const AccountingDesk& desk)
{
    const QString expDir = QDir(desk.workFolder).filePath(QStringLiteral("exp"));
    // The working files live in workFolder/exp, created when missing.
    if (!QDir().mkpath(expDir))
        throw ExportError(QStringLiteral("Не удалось создать папку %1.").arg(expDir));
    return expDir;
}

// Copies the working file's bytes into the accounting folder under the temporary name, inserts the export's
// EXPRT row and commits: the export is booked.
void book(Transaction& tr, const Setup& setup, const QByteArray& bytes, const QString& finalName, const AccountingDesk& desk,
          const QDateTime& now, Log& log, const std::function<void(const QString&)>& hook, AccountingResult& r,
          std::unique_ptr<PendingCopy>& copy)
{
    // The copy is stored in the caller's pointer so the caller's catch can reset it and its
    // destructor removes an unbooked copy.
    copy = std::make_unique<PendingCopy>(setup.dir, r.expUid);
    const QString copyError = copy->write(bytes);
    if (!copyError.isEmpty()) {
        log.writelog(copyError);
        // The detailed reason goes only to the log; the user is told to check the configured path.
        throw ExportError(kFailed + setup.path);
    }
    // The hook is told each stage as it is reached.
    if (hook)
        hook(QStringLiteral("copied"));
    // The intended final path is stored in EXPRT now; publish rewrites it if another name is
    // taken.
    r.finalPath = setup.dir + QLatin1Char('/') + finalName;
    Query ins(tr, QStringLiteral("insert into exprt (exp_uid, dat, tim, flnm, oper_nom, sm, podr, rpt)"
                                 " values (:ID, :DAT, :TIM, :FLNM, :OPER, :SM, :PODR, :RPT)"));
    ins.setParam(QStringLiteral("ID"), r.expUid);
    ins.setParam(QStringLiteral("DAT"), now.date());
    ins.setParam(QStringLiteral("TIM"), now.time().toString(QStringLiteral("hh:mm:ss")));
    ins.setParam(QStringLiteral("FLNM"), r.finalPath);
    ins.setParam(QStringLiteral("OPER"), desk.operNom);
    ins.setParam(QStringLiteral("SM"), r.cashTotal);
    ins.setParam(QStringLiteral("PODR"), desk.podr);
    // The protocol lines are stored in EXPRT joined with '\n'.
    ins.setParam(QStringLiteral("RPT"), r.protocol.join(QLatin1Char('\n')));
    ins.execute();
    // From this commit on the export exists: its payments stay marked, and setBooked keeps the
    // copy even if publishing fails.
    tr.commit();
    copy->setBooked();
    r.booked = true;
}

// The booked copy takes its final name; a numbered name that another file took meanwhile is the next free
// one, recorded in EXPRT; a fixed one leaves the copy waiting under its temporary name.
void publish(Database& db, Log& log, PendingCopy& copy, const QString& finalName, bool numbered, AccountingResult& r)
{
    const QString taken = copy.publish(finalName, numbered);
    // The copy keeps its temporary name and a later run's recoverPending tries the name again.
    if (taken.isEmpty()) {
        r.waiting = true;
        log.writelog(QStringLiteral("Выгрузка в БИС %1 записана, файл ждет имени %2: прежний файл еще не забран учетной системой.")
                         .arg(r.expUid).arg(r.finalPath));
    } else if (taken != finalName) {
        r.finalPath = QFileInfo(r.finalPath).path() + QLatin1Char('/') + taken;
        // The new name is stored in a transaction of its own; the export is already committed, so
        // a failure here is only logged.
        const QString e = failure_of([&] {
            Transaction tr(db);
            Query u(tr, QStringLiteral("update exprt set flnm = :FLNM where exp_uid = :ID"));
            u.setParam(QStringLiteral("FLNM"), r.finalPath);
            u.setParam(QStringLiteral("ID"), r.expUid);
            u.execute();
            tr.commit();
        });
        if (!e.isEmpty())
            log.writelog(QStringLiteral("Имя файла выгрузки в БИС %1 не записано: ").arg(r.expUid) + e);
    }
    // Logged on every path, with the intended path when the copy is still waiting.
    log.writelog(QStringLiteral("Выгрузка в БИС %1: ").arg(r.expUid) + r.finalPath);
}

AccountingResult failed(const QString& error, const QString& working, Log& log)
{
    AccountingResult r;
    r.error = error;
    r.workingFile = working;
    log.writelog(QStringLiteral("Выгрузка в БИС не выполнена: ") + error);
    return r;
}

} // namespace

AccountingResult AccountingExport::documents(Kind kind, const QDate& date)
{
    // marking a busy day's payments is one long statement
    LongStatements bound(db_);
    AccountingResult result;
    std::unique_ptr<PendingCopy> copy;
    // working is kept outside the lambda so a failed result still names the working file that was
    // claimed.
    QString finalName, working;
    bool numbered = true;
    const QString error = failure_of([&] {
        const Setup setup = prepare(db_, desk_, true);
        // Leftovers are settled before a new number is taken, so a waiting copy gets its name
        // before a new file can compete for it.
        recoverPending(setup.dir);

        const QDateTime now = clock_.now();
        // the target name: "1c_to_kl.txt" for a format whose name starts with "1", or the header's tag
        QString target = setup.formatName.startsWith(QLatin1Char('1')) ? QStringLiteral("1c_to_kl.txt") : QString();
        QString header = setup.header;
        // E.g. header "<filename=<<podr>>_*.txt/>\r\nHEAD" with podr "05" gives target "05_*.txt"
        // and header "HEAD"; tag + 10 skips the ten characters of "<filename=".
        const qsizetype tag = header.indexOf(QLatin1String("<filename="));
        if (tag >= 0) {
            const qsizetype end = header.indexOf(QLatin1String("/>"), tag);
            if (end < 0)
                throw ExportError(QStringLiteral("В заголовке формата выгрузки \"%1\" тег <filename= не закрыт \"/>\".").arg(setup.formatName));
            target = header.mid(tag + 10, end - tag - 10);
            target.replace(QLatin1String("<<podr>>"), desk_.podr);
            qsizetype cut = end + 2 - tag;
            // the line the tag stood on goes with it
            if (header.mid(tag + cut, 2) == QLatin1String("\r\n"))
                cut += 2;
            else if (header.mid(tag + cut, 1) == QLatin1String("\n"))
                cut += 1;
            // The tag and the line end after it are removed, so the header text never carries the
            // file name.
            header.remove(tag, cut);
        }
        if (!target.isEmpty()) {
            // '*' becomes the run's date as ddMMyy.
            target.replace(QLatin1Char('*'), now.date().toString(QStringLiteral("ddMMyy")));
            // Only a bare file name is accepted, so the name cannot lead out of the accounting
            // folder.
            if (target.trimmed().isEmpty() || target.contains(QLatin1Char('/')) || target.contains(QLatin1Char('\\')) ||
                target.contains(QLatin1String("..")))
                throw ExportError(QStringLiteral("Имя файла \"%1\" в заголовке формата выгрузки \"%2\" должно быть именем файла без папки.")
                                      .arg(target, setup.formatName));
            // A fixed name still present in the folder stops the run before any payment is marked.
            if (QFileInfo::exists(setup.dir + QLatin1Char('/') + target))
                throw ExportError(QStringLiteral("Файл ") + target + QStringLiteral(" еще не забран учетной системой. Выгрузка не выполнена."));
            finalName = target;
            // A fixed name is never replaced by a numbered one; publish then only waits for it.
            numbered = false;
        }
        // <<dt>> and <<tm>> take the run's date and time in header and footer.
        auto stamp = [&](QString s) {
            s.replace(QLatin1String("<<dt>>"), now.date().toString(QStringLiteral("dd.MM.yyyy")));
            s.replace(QLatin1String("<<tm>>"), now.time().toString(QStringLiteral("hh:mm:ss")));
            return s;
        };
        header = stamp(header);
        const QString footer = stamp(setup.footer);

        // Marking, the EXPRT row and the generator reads of the run share this transaction.
        Transaction tr(db_);
        try {
            Run run{*this, tr, setup, date, now, {}, {}, {}, {}};
            run.result.expUid = next_value(tr, "exp_uid_gen", 1);
            // Role "1" never writes cash documents and role "2" never writes payment orders,
            // whatever the command.
            const bool cash = kind == Kind::Cash && desk_.role != QLatin1String("1");
            const bool orders = kind == Kind::Orders && desk_.role != QLatin1String("2");
            if (cash) {
                QString who;
                if (desk_.role == QLatin1String("0")) {
                    // Role "0" marks all operators' payments, narrowed to one shift unless the
                    // shift is empty or "%"; any other role marks only its own operator's payments
                    // in its department.
                    if (!desk_.shift.isEmpty() && desk_.shift != QLatin1String("%"))
                        who = QStringLiteral(" and p.smena_nom = :SHIFT");
                } else {
                    who = QStringLiteral(" and p.oper_nom = :OPER and p.podr = :PODR");
                }
                Query mark(tr, QStringLiteral("update payments p set p.exp_uid = :ID where p.dat = :DAT and p.exp_uid is null") + who);
                mark.setParam(QStringLiteral("ID"), run.result.expUid);
                mark.setParam(QStringLiteral("DAT"), date);
                // hasParam is asked because the added clause may be empty.
                if (mark.hasParam(QStringLiteral("SHIFT")))
                    mark.setParam(QStringLiteral("SHIFT"), desk_.shift);
                if (mark.hasParam(QStringLiteral("OPER"))) {
                    mark.setParam(QStringLiteral("OPER"), desk_.operNom);
                    mark.setParam(QStringLiteral("PODR"), desk_.podr);
                }
                mark.execute();
            }
            if (orders) {
                // the services paid by payment orders first: the day's other payments are not walked
                QStringList services;
                {
                    Query q(tr, QStringLiteral("select kod_srv from service where pp in ('1', '2')"));
                    for (q.open(); !q.eof(); q.next())
                        services << q.text(0);
                }
                // Above 1000 services the update tests each payment's service with a subquery
                // instead of a parameter list.
                if (services.size() > 1000) {
                    // more than a statement's list takes
                    Query mark(tr, QStringLiteral("update payments p set p.exp_uid1 = :ID where p.dat = :DAT and p.exp_uid1 is null"
                                                  " and exists (select 1 from service s where s.kod_srv = p.kod_srv and s.pp in ('1', '2'))"));
                    mark.setParam(QStringLiteral("ID"), run.result.expUid);
                    mark.setParam(QStringLiteral("DAT"), date);
                    mark.execute();
                } else if (!services.isEmpty()) {
                    // E.g. three services give "in (:S0, :S1, :S2)"; with no such service at all
                    // nothing is marked.
                    QStringList names;
                    for (qsizetype i = 0; i < services.size(); ++i)
                        names << QStringLiteral(":S%1").arg(i);
                    Query mark(tr, QStringLiteral("update payments p set p.exp_uid1 = :ID where p.dat = :DAT and p.exp_uid1 is null"
                                                  " and p.kod_srv in (") + names.join(QStringLiteral(", ")) + QLatin1Char(')'));
                    mark.setParam(QStringLiteral("ID"), run.result.expUid);
                    mark.setParam(QStringLiteral("DAT"), date);
                    for (qsizetype i = 0; i < services.size(); ++i)
                        mark.setParam(QStringLiteral("S%1").arg(i), services[i]);
                    mark.execute();
                }
            }
            if (stageHook)
                stageHook(QStringLiteral("marked"));
            // Templates are loaded after marking, in the same transaction.
            run.loadTemplates();

            // The working file is "ddMMyyFR." followed by the first free number in exp/.
            run.result.workingFile = working =
                claim_numbered(make_exp_folder(desk_), now.date().toString(QStringLiteral("ddMMyy")) + QStringLiteral("FR."), QString());
            // Header and footer are encoded in cp1251 regardless of the templates' code pages.
            if (!header.isEmpty())
                run.body += cp1251::encode(header) + "\r\n";
            run.result.protocol << QStringLiteral("Выгрузка выполнена ") + now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) << QString()
                                << QStringLiteral("Поставщик            Код док. Номер док. Кол.опер.  Сумма      ")
                                << QString(63, QLatin1Char('-'));
            // A cash run writes only cash documents and an orders run only payment orders.
            if (cash)
                run.cashDocuments();
            if (orders)
                run.paymentOrders();
            if (!footer.isEmpty())
                run.body += cp1251::encode(footer) + "\r\n";
            // The working file holds exactly the bytes that book copies into the accounting
            // folder.
            write_working(run.result.workingFile, run.body);
            run.result.protocol << QString()
                                << QStringLiteral("Всего кассовых документов на сумму  : ") + run.result.cashTotal.text(QLatin1Char('.'))
                                << QStringLiteral("Всего платежных документов на сумму : ") + run.result.orderTotal.text(QLatin1Char('.'));
            // Without a fixed name the final name is the working file's name with "1" appended,
            // e.g. "ddMMyyFR.3" becomes "ddMMyyFR.31".
            if (finalName.isEmpty())
                finalName = QFileInfo(run.result.workingFile).fileName() + QLatin1Char('1');
            book(tr, setup, run.body, finalName, desk_, now, log_, stageHook, run.result, copy);
            result = run.result;
        } catch (...) {
            // The rollback unmarks the payments, and resetting the copy deletes it if it was not
            // booked; the exception then reaches failure_of.
            tr.rollback();
            copy.reset();
            throw;
        }
    });
    if (!error.isEmpty())
        return failed(error, working, log_);
    // copy is set here, because every path without an error passed through book.
    publish(db_, log_, *copy, finalName, numbered, result);
    return result;
}

void AccountingExport::recoverPending(const QString& directory)
{
    static const QRegularExpression re(QStringLiteral("^\\.kvp-(\\d+)\\.part$"));
    // QDir::Hidden is needed because the temporary names start with a dot.
    const QStringList found = QDir(directory).entryList({QStringLiteral(".kvp-*.part")}, QDir::Files | QDir::Hidden);
    if (found.isEmpty())
        return;
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    Query q(tr, QStringLiteral("select flnm from exprt where exp_uid = :ID"));
    for (const QString& name : found) {
        const auto m = re.match(name);
        // Names matching the wildcard but not the digits pattern are left alone.
        if (!m.hasMatch())
            continue;
        const QString path = directory + QLatin1Char('/') + name;
        const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened is skipped and looked at again on the next run.
        if (fd < 0)
            continue;
        // a run still writing it holds its lock
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        q.setParam(QStringLiteral("ID"), m.captured(1).toLongLong());
        q.open();
        // An EXPRT row means the export was committed, so the copy must be published; without a
        // row the run never committed and the copy is removed.
        const bool booked = !q.eof();
        const QString flnm = booked ? q.text(0) : QString();
        q.close();
        if (!booked) {
            ::unlink(native(path).constData());
            log_.writelog(QStringLiteral("Удален незавершенный файл выгрузки в БИС ") + path);
        } else {
            const QString finalName = QFileInfo(flnm).fileName();
            // Names of the working-file kinds, such as "ddMMyyFR.n" and "PKOn.xlsx", may move on
            // to the next free number; any other name is fixed and keeps waiting.
            static const QRegularExpression numberedName(QStringLiteral("^(\\d{6}FR\\.\\d+|PKO\\d+\\.xlsx)$"));
            const QString taken = PendingCopy::take_name(path, directory, finalName, numberedName.match(finalName).hasMatch(), nullptr);
            if (!taken.isEmpty())
                log_.writelog(QStringLiteral("Файл выгрузки в БИС переименован в ") + directory + QLatin1Char('/') + taken);
            // A numbered name other than the recorded one is stored in EXPRT in a transaction of
            // its own.
            if (!taken.isEmpty() && taken != finalName) {
                Transaction w(db_);
                Query u(w, QStringLiteral("update exprt set flnm = :FLNM where exp_uid = :ID"));
                u.setParam(QStringLiteral("FLNM"), directory + QLatin1Char('/') + taken);
                u.setParam(QStringLiteral("ID"), m.captured(1).toLongLong());
                u.execute();
                w.commit();
            }
        }
        ::close(fd);
    }
    // The lookups only read, so this transaction changes nothing.
    tr.commit();
}

AccountingResult AccountingExport::pko(const QDate& date)
{
    // marking a busy day's payments is one long statement
    LongStatements bound(db_);
    AccountingResult result;
    std::unique_ptr<PendingCopy> copy;
    QString finalName;
    const QString error = failure_of([&] {
        const Setup setup = prepare(db_, desk_, false);
        recoverPending(setup.dir);
        const QDateTime now = clock_.now();
        Transaction tr(db_);
        try {
            // Unlike the text export, every unexported payment of the day is marked, whatever the
            // desk's role.
            result.expUid = next_value(tr, "exp_uid_gen", 1);
            {
                Query mark(tr, QStringLiteral("update payments p set p.exp_uid = :ID where p.dat = :DAT and p.exp_uid is null"));
                mark.setParam(QStringLiteral("ID"), result.expUid);
                mark.setParam(QStringLiteral("DAT"), date);
                mark.execute();
            }
            if (stageHook)
                stageHook(QStringLiteral("marked"));
            // The working file is the first free "PKOn.xlsx" in exp/, and its name is also the
            // final name.
            result.workingFile = claim_numbered(make_exp_folder(desk_), QStringLiteral("PKO"), QStringLiteral(".xlsx"));
            result.protocol << QStringLiteral("Выгрузка выполнена ") + now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) << QString()
                            << QStringLiteral("Тип документа Дата       Касса                Поставщик (код)      Сумма        Кол.опер.")
                            << QString(89, QLatin1Char('-'));

            // Nothing is written until workbook_close; a null workbook means the file cannot be
            // created.
            lxw_workbook* book_ = workbook_new(native(result.workingFile).constData());
            if (!book_)
                throw ExportError(QStringLiteral("Не удалось создать файл %1.").arg(result.workingFile));
            lxw_worksheet* sheet = workbook_add_worksheet(book_, nullptr);
            // The text format ("@") keeps every value, amounts included, as text in the sheet.
            lxw_format* text = workbook_add_format(book_);
            format_set_num_format(text, "@");
            format_set_text_wrap(text);
            Query q(tr, QStringLiteral(
                "select p.dat, b.kassa, s.account, p.smena_nom, sum(p.sum_prih), count(*) from payments p"
                " left join bis b on b.podr = p.podr left join service s on s.kod_srv = p.kod_srv"
                " where p.exp_uid = :ID and p.dat = :DAT group by p.dat, b.kassa, s.account, p.smena_nom"
                " order by p.dat, b.kassa, s.account, p.smena_nom"));
            q.setParam(QStringLiteral("ID"), result.expUid);
            q.setParam(QStringLiteral("DAT"), date);
            lxw_row_t row = 0;
            // One sheet row per date, till, account and shift, with six text cells.
            for (q.open(); !q.eof(); q.next(), ++row) {
                const Money total = q.amount(4);
                const QString cells[6] = {QStringLiteral("ПКО"), q.date(0).toString(QStringLiteral("dd.MM.yyyy")), q.text(1),
                                          q.text(2), total.text(QLatin1Char('.')), QString::number(q.integer(5))};
                worksheet_set_row(sheet, row, LXW_DEF_ROW_HEIGHT, text);
                for (int c = 0; c < 6; ++c)
                    worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), cells[c].toUtf8().constData(), text);
                result.cashTotal += total;
                result.protocol << QStringLiteral("ПКО").leftJustified(14) + cells[1] + QLatin1Char(' ') +
                                       cells[2].leftJustified(21, QLatin1Char(' '), true) +
                                       cells[3].leftJustified(21, QLatin1Char(' '), true) +
                                       cells[4].leftJustified(13, QLatin1Char(' '), true) + cells[5];
            }
            q.close();
            // workbook_close writes the file; any error stops the run before booking.
            if (workbook_close(book_) != LXW_NO_ERROR)
                throw ExportError(QStringLiteral("Не удалось записать файл %1.").arg(result.workingFile));
            result.protocol << QString() << QStringLiteral("Всего кассовых документов на сумму  : ") + result.cashTotal.text(QLatin1Char('.'));

            // The finished workbook is read back so book can copy its bytes into the accounting
            // folder.
            QFile f(result.workingFile);
            if (!f.open(QIODevice::ReadOnly))
                throw ExportError(QStringLiteral("Не удалось прочитать файл %1.").arg(result.workingFile));
            finalName = QFileInfo(result.workingFile).fileName();
            book(tr, setup, f.readAll(), finalName, desk_, now, log_, stageHook, result, copy);
        } catch (...) {
            tr.rollback();
            copy.reset();
            throw;
        }
    });
    if (!error.isEmpty())
        return failed(error, result.workingFile, log_);
    // PKO names are always numbered, so a taken name moves on to the next free number instead of
    // waiting.
    publish(db_, log_, *copy, finalName, true, result);
    return result;
}

} // namespace kvp::exporting
