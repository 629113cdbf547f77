#include "export/registry_export.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/run_lock.h"
#include "export/export_error.h"
#include "export/registry_output.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/money.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <thread>
#include <atomic>
#include <functional>
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {

// SQL conditions with their bound values; every value that comes from data is a parameter.
struct Condition {
    QString sql;
    QVariantMap params;
    void add(const Condition& o)
    {
        sql += o.sql;
        for (auto it = o.params.begin(); it != o.params.end(); ++it)
            params.insert(it.key(), it.value());
    }
};

QString inList(const QString& prefix, const QStringList& values, QVariantMap& params)
{
    QStringList names;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString n = prefix + QString::number(i);
        names << QLatin1Char(':') + n;
        params.insert(n, values[i]);
    }
    return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

Condition shiftCondition(const std::optional<QStringList>& shifts)
{
    Condition c;
    if (!shifts)
        return c;
    if (shifts->isEmpty()) {
        c.sql = QStringLiteral(" and 1 = 0");
        return c;
    }
    c.sql = QStringLiteral(" and p.smena_nom in ") + inList(QStringLiteral("SH"), *shifts, c.params);
    return c;
}

Condition barcodeCondition(const ExportGroup& g)
{
    Condition c;
    if (!g.ownFormat) {
        c.sql = QStringLiteral(" and p.barcd_num in ") + inList(QStringLiteral("BC"), g.ruleNumbers, c.params);
        return c;
    }
    if (g.allRuleNumbers.isEmpty())
        return c;
    QString others = QStringLiteral("p.barcd_num is null or p.barcd_num not in ") +
                     inList(QStringLiteral("BX"), g.allRuleNumbers, c.params);
    if (g.ruleNumbers.isEmpty())
        c.sql = QStringLiteral(" and (") + others + QLatin1Char(')');
    else
        c.sql = QStringLiteral(" and (p.barcd_num in ") + inList(QStringLiteral("BC"), g.ruleNumbers, c.params) +
                QStringLiteral(" or ") + others + QLatin1Char(')');
    return c;
}

QString amountText(Money m) { return scaled_text(m.kopecks(), 2, QLatin1Char(',')); }

// The payment row: PAYMENTS with its commission payment and payment order, and the payee,
// department, accounting export, personal account and service where the format uses their columns
// (a column the format does not read is NULL, and a table none of its columns read is not joined).
struct RawColumn {
    const char* expr;
    const char* alias;  // table alias, "p" for the payment itself
};
const RawColumn kRawColumns[] = {
    {"p.uid", "p"}, {"p.ab_nom", "p"}, {"p.sum_prih", "p"}, {"c.sum_prih", "c"},
    {"c.kod_srv", "c"}, {"p.dat", "p"},
    {"p.cntr1", "p"}, {"p.cntr2", "p"}, {"p.cntr3", "p"}, {"p.cntr4", "p"}, {"p.cntr5", "p"},
    {"p.cntr6", "p"}, {"p.cntr7", "p"}, {"p.cntr8", "p"}, {"p.cntr9", "p"}, {"p.cntr10", "p"},
    {"p.exp1", "p"}, {"p.exp2", "p"}, {"p.exp3", "p"}, {"p.exp4", "p"}, {"p.exp5", "p"},
    {"p.exp6", "p"}, {"p.exp7", "p"}, {"p.exp8", "p"}, {"p.exp9", "p"}, {"p.exp10", "p"},
    {"p.phone", "p"}, {"p.trans", "p"}, {"p.f", "p"}, {"p.i", "p"}, {"p.o", "p"},
    {"p.adr", "p"}, {"pp.nom_pp", "pp"}, {"x.dat", "x"}, {"p.mes", "p"}, {"p.fio", "p"},
    {"p.adr_src", "p"}, {"o.bik", "o"}, {"o.acc", "o"}, {"o.cacc", "o"},
    {"pp.inn", "pp"}, {"o.payee", "o"}, {"o.inn", "o"}, {"o.bank", "o"},
    {"pp.n_plat", "pp"}, {"o.kpp", "o"}, {"pp.kbk", "pp"}, {"pp.okato", "pp"},
    {"o.nazn", "o"}, {"p.barcd_num", "p"}, {"p.tim", "p"}, {"pp.uip", "pp"},
    {"p.smena_nom", "p"}, {"b.kassa", "b"}, {"p.barcode", "p"},
    {"s.service_id", "s"}, {"l.fio_full", "l"}, {"l.abn_id", "l"},
    {"p.com_type", "p"}, {"c.uid", "c"},
};


enum Raw {
    R_UID, R_AB_NOM, R_SUM, R_COM_SUM, R_COM_SRV, R_DAT, R_CNTR1, R_EXP1 = R_CNTR1 + 10, R_PHONE = R_EXP1 + 10,
    R_TRANS, R_F, R_I, R_O, R_ADR, R_NOM_PP, R_EXPRT_DAT, R_MES, R_FIO, R_ADR_SRC, R_BIK, R_ACC, R_CACC, R_PP_INN,
    R_PAYEE, R_ORGN_INN, R_BANK, R_N_PLAT, R_KPP, R_KBK, R_OKATO, R_NAZN, R_BARCD_NUM, R_TIM, R_UIP, R_SMENA_NOM,
    R_KASSA, R_BARCODE, R_SERVICE_ID, R_FIO_FULL, R_ABN_ID, R_COM_TYPE, R_COM_UID
};

// A commission payment (the row PAYMENTS.COM_UID names) as the export reads it.
struct Commission {
    QString uid, service;
    std::optional<Money> sum;
};

// One payment row of the open payment query, column by number (0 to 72).
class PaymentRow {
public:
    PaymentRow(Query& q, const std::vector<int>& positions, const QHash<QString, Money>& nomPpSums,
               const QHash<QString, QString>& debets)
        : q_(q), pos_(positions), sums_(nomPpSums), debets_(debets)
    {
    }

    std::optional<Money> sum() { return null(R_SUM) ? std::nullopt : std::optional(money(R_SUM)); }
    bool hasCommission() { return !null(R_COM_UID); }
    Money commission() { return null(R_COM_SUM) ? Money() : money(R_COM_SUM); }
    // The commission included in the amount: the commission payment's amount when the DEBET account
    // of its service is exactly 20 characters long.
    Money included() { return debets_.value(text(R_COM_SRV)).size() == 20 ? commission() : Money(); }

    // Columns 2, 3 and 22 as amounts (nothing for an empty column).
    std::optional<Money> amount(int n)
    {
        const auto s = sum();
        if (n == 3)
            return included();
        if (!s)
            return std::nullopt;
        return n == 2 ? *s - included() : *s;
    }

    QString column(int n)
    {
        if (n >= 5 && n <= 11)
            return text(R_CNTR1 + n - 5);
        if (n >= 12 && n <= 21)
            return text(R_EXP1 + n - 12);
        if (n >= 48 && n <= 50)
            return text(R_CNTR1 + 7 + n - 48);
        if (n >= 68 && n <= 72)
            return text(R_EXP1 + n - 68).replace(QLatin1Char('.'), QLatin1Char(','));
        switch (n) {
        case 0: return text(R_UID);
        case 1: return text(R_AB_NOM);
        case 2: case 3: case 22: {
            const auto a = amount(n);
            return a ? amountText(*a) : QString();
        }
        case 4: return text(R_DAT);
        case 23: return text(R_PHONE);
        case 24: return text(R_TRANS);
        case 25: return text(R_F);
        case 26: return text(R_I);
        case 27: return text(R_O);
        case 28: return text(R_ADR);
        case 29: return text(R_NOM_PP);
        case 30: return text(R_EXPRT_DAT);
        case 31: return text(R_MES);
        case 32: return text(R_FIO);
        case 33: return text(R_ADR_SRC);
        case 34: return text(R_BIK);
        case 35: return text(R_ACC);
        case 36: return text(R_CACC);
        case 37: return text(R_PP_INN);
        case 38: return text(R_PAYEE);
        case 39: return text(R_ORGN_INN);
        case 40: return text(R_BANK);
        case 41: return text(R_N_PLAT);
        case 42: return text(R_KPP);
        case 43: return text(R_KBK);
        case 44: return text(R_OKATO);
        case 45: {
            const auto s = sum();
            return s ? scaled_text(s->kopecks() * 100, 2, QLatin1Char(',')) : QString();
        }
        case 46: return text(R_NAZN);
        case 47: return date(QStringLiteral("dd/MM/yyyy"));
        case 51: return text(R_BARCD_NUM);
        case 52: return text(R_TIM);
        case 53: return text(R_UIP);
        case 54: return text(R_SMENA_NOM);
        case 55: return hasCommission() ? amountText(commission()) : QString();
        case 56: return text(R_KASSA);
        case 57: {
            const QString nomPp = text(R_NOM_PP);
            return nomPp.isEmpty() ? QString() : amountText(sums_.value(nomPp));
        }
        case 58: return text(R_BARCODE);
        case 59: return text(R_SERVICE_ID);
        case 60: return date(QStringLiteral("ddMMyyyy"));
        case 61: return text(R_FIO_FULL);
        case 62: return text(R_ABN_ID);
        case 63: return text(R_COM_TYPE);
        case 64: return date(QStringLiteral("dd-MM-yyyy"));
        case 65: {
            const QString t = text(R_TIM);
            return t.mid(0, 2) + QLatin1Char('-') + t.mid(3, 2) + QLatin1Char('-') + t.mid(6, 2);
        }
        case 66: {
            const auto s = sum();
            return s ? s->text(QLatin1Char(',')) : QString();
        }
        case 67: return hasCommission() ? commission().text(QLatin1Char(',')) : QString();
        default: return QString();
        }
    }

    QString nomPp() { return text(R_NOM_PP); }

    // The row's commission payment when the select does not join it (nullptr: none): its columns are
    // read from there.
    void setCommission(const Commission* c)
    {
        external_ = true;
        com_ = c;
    }

private:
    static bool commissionColumn(int r) { return r == R_COM_SUM || r == R_COM_SRV || r == R_COM_UID; }
    // Raw column r of the row; a column the select left out reads as NULL.
    bool null(int r) const
    {
        if (external_ && commissionColumn(r))
            return !com_ || (r == R_COM_SUM && !com_->sum) || (r == R_COM_SRV && com_->service.isNull());
        return pos_[static_cast<size_t>(r)] < 0 || q_.isNull(pos_[static_cast<size_t>(r)]);
    }
    QString text(int r)
    {
        if (null(r))
            return QString();
        if (external_ && commissionColumn(r))
            return r == R_COM_UID ? com_->uid : r == R_COM_SRV ? com_->service : com_->sum->text(QLatin1Char('.'));
        return q_.text(pos_[static_cast<size_t>(r)]);
    }
    Money money(int r)
    {
        if (null(r))
            return Money();
        if (external_ && commissionColumn(r))
            return *com_->sum;
        return q_.amount(pos_[static_cast<size_t>(r)]);
    }
    QString date(const QString& fmt) { return null(R_DAT) ? QString() : q_.date(pos_[R_DAT]).toString(fmt); }

    Query& q_;
    const std::vector<int>& pos_;
    const QHash<QString, Money>& sums_;
    const QHash<QString, QString>& debets_;
    bool external_ = false;
    const Commission* com_ = nullptr;
};

const char* const kMeterSelect =
    "select l.abn_id, l.nom_ab, c.srv_nm, c.cnt_num, c.cnt_id, c.day_val, c.night_val, c.max_val, c.val_fmt, c.val_dt"
    " from payments p"
    " join counters c on c.ls_id = p.ls_id"
    " left join ls l on l.ls_id = p.ls_id"
    " where p.kod_srv = :KOD_SRV and p.dat = :DAT and p.rs_exp_id = :RS_EXP_ID and c.toexp = '1'";

// One output item of RS_PRM / RS_PRM2: a literal or a column number.
struct Item {
    bool literal = false;
    QString text;   // the literal's value, or the item as written
    int column = -1;
};

// The raw columns that output column n reads.
std::vector<int> rawColumnsOf(int n)
{
    if (n >= 5 && n <= 11)
        return {R_CNTR1 + n - 5};
    if (n >= 12 && n <= 21)
        return {R_EXP1 + n - 12};
    if (n >= 48 && n <= 50)
        return {R_CNTR1 + 7 + n - 48};
    if (n >= 68 && n <= 72)
        return {R_EXP1 + n - 68};
    switch (n) {
    case 0: return {R_UID};
    case 1: return {R_AB_NOM};
    case 2: case 3: return {R_SUM, R_COM_SUM, R_COM_SRV};
    case 22: case 45: case 66: return {R_SUM};
    case 4: case 47: case 60: case 64: return {R_DAT};
    case 23: return {R_PHONE};
    case 24: return {R_TRANS};
    case 25: return {R_F};
    case 26: return {R_I};
    case 27: return {R_O};
    case 28: return {R_ADR};
    case 29: case 57: return {R_NOM_PP};
    case 30: return {R_EXPRT_DAT};
    case 31: return {R_MES};
    case 32: return {R_FIO};
    case 33: return {R_ADR_SRC};
    case 34: return {R_BIK};
    case 35: return {R_ACC};
    case 36: return {R_CACC};
    case 37: return {R_PP_INN};
    case 38: return {R_PAYEE};
    case 39: return {R_ORGN_INN};
    case 40: return {R_BANK};
    case 41: return {R_N_PLAT};
    case 42: return {R_KPP};
    case 43: return {R_KBK};
    case 44: return {R_OKATO};
    case 46: return {R_NAZN};
    case 51: return {R_BARCD_NUM};
    case 52: case 65: return {R_TIM};
    case 53: return {R_UIP};
    case 54: return {R_SMENA_NOM};
    case 55: case 67: return {R_COM_UID, R_COM_SUM};
    case 56: return {R_KASSA};
    case 58: return {R_BARCODE};
    case 59: return {R_SERVICE_ID};
    case 61: return {R_FIO_FULL};
    case 62: return {R_ABN_ID};
    case 63: return {R_COM_TYPE};
    default: return {};
    }
}

// The payment query of a format and where each raw column is in its rows (-1: not selected).
struct PaymentSelect {
    QString sql;
    std::vector<int> positions;
    int comUid = -1; // where p.com_uid is, when the commission payment is not joined
};

// `joinCommission` false: the commission payment's columns are not selected (the caller looks the
// row up by p.com_uid, selected last).
PaymentSelect paymentSelect(const std::vector<Item>& items, bool joinCommission)
{
    // Only the raw columns the format's items read are selected. A payment row is wide (and every
    // text column comes in UTF-8 at four bytes a character), so each column left out is a column
    // less to convert and copy for each of a busy day's payments. The UID, amount, commission
    // amount and payment order number are always read: the order of the records, the header, the
    // protocol and RS_EXP take them.
    std::vector<bool> used(std::size(kRawColumns), false);
    for (int r : {R_UID, R_SUM, R_COM_SUM, R_NOM_PP})
        used[static_cast<size_t>(r)] = true;
    for (const Item& it : items)
        if (!it.literal)
            for (int r : rawColumnsOf(it.column))
                used[static_cast<size_t>(r)] = true;
    // A table is joined when a used column reads it; the payee goes through the payment order, which
    // is always joined, like the commission payment.
    QSet<QString> aliases{QStringLiteral("pp")};
    if (joinCommission)
        aliases.insert(QStringLiteral("c"));
    PaymentSelect sel;
    sel.positions.assign(std::size(kRawColumns), -1);
    QStringList cols;
    for (size_t i = 0; i < std::size(kRawColumns); ++i) {
        if (!used[i] || (!joinCommission && QLatin1String(kRawColumns[i].alias) == QLatin1String("c")))
            continue;
        sel.positions[i] = static_cast<int>(cols.size());
        cols << QString::fromLatin1(kRawColumns[i].expr);
        aliases.insert(QString::fromLatin1(kRawColumns[i].alias));
    }
    if (!joinCommission) {
        sel.comUid = static_cast<int>(cols.size());
        cols << QStringLiteral("p.com_uid");
    }
    static const std::pair<const char*, const char*> kJoins[] = {
        // in dependency order: o after pp
        {"c", " left join payments c on c.uid = p.com_uid"},
        {"pp", " left join pp on pp.uid = p.uid"},
        {"o", " left join orgn o on o.kod_org = pp.kod_org"},
        {"b", " left join bis b on b.podr = p.podr"},
        {"x", " left join exprt x on x.exp_uid = p.exp_uid1"},
        {"l", " left join ls l on l.ls_id = p.ls_id"},
        {"s", " left join service s on s.kod_srv = p.kod_srv"},
    };
    sel.sql = QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from payments p");
    for (const auto& [alias, join] : kJoins)
        if (aliases.contains(QString::fromLatin1(alias)))
            sel.sql += QString::fromLatin1(join);
    sel.sql += QStringLiteral(" where p.kod_srv = :KOD_SRV and p.dat = :DAT and p.rs_exp_id = :RS_EXP_ID");
    return sel;
}

std::vector<Item> parseItems(const QString& list, int lastColumn)
{
    std::vector<Item> items;
    for (const QString& s : split_as_list(list)) {
        Item it;
        it.text = s;
        if (s.startsWith(QLatin1Char('\''))) {
            it.literal = true;
            it.text = QString(s).remove(QLatin1Char('\''));
        } else {
            bool ok = false;
            it.column = s.trimmed().toInt(&ok);
            if (!ok)
                throw ExportError(QStringLiteral("Элемент \"%1\" списка колонок не является номером колонки.").arg(s));
            if (it.column < 0 || it.column > lastColumn)
                throw ExportError(QStringLiteral("Номер колонки %1 вне строки (0-%2).").arg(s).arg(lastColumn));
        }
        items.push_back(it);
    }
    return items;
}

QString tempPath(const QString& dir, qint64 id, int k, const FormatCode& code)
{
    return dir + QStringLiteral("/.rs_exp-%1-%2.%3").arg(id).arg(k).arg(code.kind == FormatCode::Kind::Dbf ? "dbf" : "txt");
}

QString fileDirectory(const QString& fileTemplate)
{
    QString t = fileTemplate;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = t.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : t.left(slash);
}

// The output directory a file template names, as one key for every spelling of it.
QString directoryKey(const QString& fileTemplate)
{
    return QStringLiteral("D:") + QDir::cleanPath(QStringLiteral("exp/") + fileDirectory(fileTemplate).toLower());
}

QString fileNamePart(const QString& fileTemplate)
{
    QString t = fileTemplate;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return t.mid(t.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

TargetFile target_file(const QString& workFolder, const QString& fileTemplate, int registryNumber,
                       const QDate& date, Log& log)
{
    TargetFile t;
    QString dir = QDir(workFolder).filePath(QStringLiteral("exp"));
    const QString sub = fileDirectory(fileTemplate);
    if (!sub.isEmpty())
        dir += QLatin1Char('/') + sub;
    t.directory = QDir::cleanPath(QDir(dir).absolutePath());
    if (!QDir().mkpath(t.directory))
        throw ExportError(QStringLiteral("Не удалось создать папку %1.").arg(t.directory));
    t.name = expand_file_name(fileNamePart(fileTemplate), registryNumber, date);
    if (QFile::exists(t.path())) {
        const qsizetype dot = t.name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0) {
            for (char c = '2'; c <= '9'; ++c) {
                t.name[dot - 1] = QLatin1Char(c);
                if (!QFile::exists(t.path()))
                    break;
            }
            log.writelog(QStringLiteral("Изменили имя файла на ") + t.name);
        }
    }
    return t;
}

// What one group left for the protocol, kept until the run ends so that the protocol lists the
// groups in their order whichever worker ran them.
struct GroupOutcome {
    QStringList protocol;
    bool booked = false;
    QString error;   // the message that ended the run in this group
    QString refused; // why the group was not exported (no error: the run goes on)
    QString unbooked; // the start of the line of a group that failed after its file was written
};

// The state of one run that its workers share.
struct RegistryExport::Impl {
    RegistryExport& self;
    QDate date;
    std::optional<QStringList> shifts;
    std::map<int, RegistryFormat> formats;
    QStringList title;
    std::vector<ExportGroup> groups;
    std::vector<GroupOutcome> outcomes;
    // The protocol of the groups finished so far, in the order they finished: RS_EXP.TXT holds the
    // run's protocol up to and including its own group.
    std::mutex protocolMutex;
    QStringList finished;
    // A group that failed ends the run: no worker starts another group.
    std::atomic<bool> stop{false};
    std::function<void()> afterBooking; // RegistryExport::afterBooking

    // The DEBET account of every service (the included commission rule), read with the formats.
    QHash<QString, QString> debets;
    // The commission service (KOD_K) of each service that is the only one to name it.
    QHash<QString, QString> ownCommissionService;
    // The day's amount per payment order number (column 57), read once when a group first needs it.
    std::once_flag sumsRead;
    QHash<QString, Money> nomPpSums;

    const QHash<QString, Money>& sums(Transaction& tr)
    {
        std::call_once(sumsRead, [&] {
            // the day's payments first, each order looked up by its payment (read from PP, the whole
            // table's orders of every day would be walked)
            Query q(tr, QStringLiteral("select pp.nom_pp, sum(p.sum_prih) from payments p left join pp on pp.uid = p.uid"
                                       " where p.dat = :DAT and pp.nom_pp is not null group by pp.nom_pp"));
            q.setParam(QStringLiteral("DAT"), date);
            for (q.open(); !q.eof(); q.next())
                nomPpSums.insert(q.text(0), q.amount(1));
        });
        return nomPpSums;
    }

    // Reads the formats (RS) and the services' DEBET accounts.
    void loadFormats()
    {
        Transaction tr(self.db_, Transaction::Kind::ReadOnly);
        Query q(tr, QStringLiteral(
            "select rs_id, rs_nm, rs_fmt, rs_fn, rs_fld, rs_sz, rs_prm, rs_hdr, rs_ftr,"
            " rs_fmt2, rs_fn2, rs_fld2, rs_sz2, rs_prm2, rs_ftr2, rs_host from rs"));
        for (q.open(); !q.eof(); q.next()) {
            RegistryFormat f;
            f.id = static_cast<int>(q.integer(0));
            QString* cols[] = {&f.name, &f.code, &f.fileName, &f.fields, &f.types, &f.items, &f.header, &f.footer,
                               &f.code2, &f.fileName2, &f.fields2, &f.types2, &f.items2, &f.footer2, &f.recipients};
            for (int i = 0; i < 15; ++i)
                *cols[i] = q.text(i + 1);
            formats[f.id] = f;
        }
        q.close();
        Query d(tr, QStringLiteral("select kod_srv, debet, kod_k from service"));
        QHash<QString, QStringList> namedBy; // commission service -> the services naming it
        for (d.open(); !d.eof(); d.next()) {
            debets.insert(d.text(0), d.text(1));
            if (!d.isNull(2) && !d.text(2).isEmpty())
                namedBy[d.text(2)] << d.text(0);
        }
        d.close();
        for (auto it = namedBy.begin(); it != namedBy.end(); ++it)
            if (it.value().size() == 1)
                ownCommissionService.insert(it.value().front(), it.key());
        tr.commit();
    }

    // The groups in chains: groups that share a format (its registry numbers), a service (its
    // payments) or an output directory (file names, and files appended to) are one chain, run in
    // their order by one worker. Chains share none of these, so workers never wait for each other
    // and each group's numbers, payments and files are what a run of the groups one by one gives.
    std::vector<std::vector<size_t>> chains() const
    {
        std::vector<size_t> parent(groups.size());
        for (size_t i = 0; i < parent.size(); ++i)
            parent[i] = i;
        auto root = [&](size_t i) {
            while (parent[i] != i)
                i = parent[i] = parent[parent[i]];
            return i;
        };
        std::map<QString, size_t> owner; // key -> first group that has it
        auto claim = [&](const QString& key, size_t i) {
            const auto [it, fresh] = owner.emplace(key, i);
            if (!fresh)
                parent[root(i)] = root(it->second);
        };
        for (size_t i = 0; i < groups.size(); ++i) {
            const ExportGroup& g = groups[i];
            claim(QStringLiteral("F:%1").arg(g.formatId), i);
            claim(QStringLiteral("S:") + g.service, i);
            const auto f = formats.find(g.formatId);
            if (f == formats.end())
                continue;
            claim(directoryKey(f->second.fileName), i);
            if (!f->second.code2.isEmpty())
                claim(directoryKey(f->second.fileName2), i);
        }
        std::vector<std::vector<size_t>> list;
        std::map<size_t, size_t> chainOf; // root -> index in list
        for (size_t i = 0; i < groups.size(); ++i) {
            const auto [it, fresh] = chainOf.emplace(root(i), list.size());
            if (fresh)
                list.emplace_back();
            list[it->second].push_back(i);
        }
        return list;
    }

    // The attachments a run uses at most, its own included. One: the day's payments of every provider
    // share the same pages, and with each attachment keeping its own page cache (the shared embedded
    // engine) a page one attachment changed is written to the disk before the other may read it, so
    // a second attachment turned every group into thousands of page writes and reads (with forced
    // writes each a sync) for a processor it hardly used.
    static constexpr size_t kAttachments = 1;
    void runChains(const std::vector<std::vector<size_t>>& list);
};

namespace {

// Runs `work`; the message of the error that ended it, empty when it ran through.
template <class Work>
QString error_of(Work work)
{
    try {
        work();
    } catch (const ExportError& e) {
        return e.message();
    } catch (const DbError& e) {
        // a Russian sentence on one line, the database's own text as its detail
        return e.userText().simplified();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// The groups one attachment runs: the run's own attachment on the calling thread, or a second one
// on a thread of its own.
class GroupRunner {
public:
    GroupRunner(RegistryExport::Impl& run, Database& db, Log& log, const Clock& clock, const Workstation& ws)
        : run_(run), db_(db), log_(log), clock_(clock), ws_(ws)
    {
    }

    ~GroupRunner() { abandon(QString()); }

    // Each group is a unit of the runner's booking transaction: its payments are marked, its file is
    // written from exactly the payments marked, under a temporary name, and its RS_EXP row is
    // inserted, all under a savepoint of its own. A group that fails is undone to its savepoint (it
    // books nothing and leaves no file), the groups before it are booked, and it throws.
    void runGroup(const ExportGroup& g, GroupOutcome& outcome);

    // Books the groups run since the last booking in one commit: their files are synced first, and
    // only after the commit do they take their final names. Several groups share one commit because
    // every commit writes the day's payment pages that their marks touched, each with a sync of its
    // own under forced writes, and the groups' payments lie on the same pages. A failure is kept in
    // the outcomes of the groups it concerns and stops the run; false when the commit failed.
    bool book();

    // A booking is made before a group whose files go to a directory that a group waiting for its
    // booking writes to (file names and appended files are chosen from the directory as the earlier
    // groups left it), and once the groups waiting for it have marked this many payments (the locks
    // a booking holds on the day's payments, and the work a crash undoes, stay bounded).
    static constexpr qint64 kBookingPayments = 100000;

private:
    // A group run and waiting for its booking.
    struct Pending {
        GroupOutcome* outcome = nullptr;
        std::unique_ptr<RegistryOutput> out, out2;
        QString doneLine, notDone;
    };

    Transaction& booking()
    {
        if (!tr_) {
            tr_ = std::make_unique<Transaction>(db_);
            marked_ = 0;
        }
        return *tr_;
    }
    void execute(const QString& sql)
    {
        Query q(*tr_, sql);
        q.execute();
    }
    // Rolls the booking back: its groups book nothing and their temporary files go; `why` (when
    // given) is what their protocol says.
    void abandon(const QString& why) noexcept;


    int registryNumber(Transaction& tr, int formatId)
    {
        const QString sql = QStringLiteral("select max(rs_num) from rs_exp where rs_id = :RS_ID");
        try {
            Query q(tr, sql);
            q.setParam(QStringLiteral("RS_ID"), formatId);
            q.open();
            return static_cast<int>(q.integer(0)) + 1;
        } catch (const DbError& e) {
            log_.writelog(QStringLiteral("Ошибка выполнения запроса ") + sql + QLatin1Char('|') + e.message());
            return 1;
        }
    }

    void refuse(const ExportGroup& g, GroupOutcome& outcome, const QString& why)
    {
        outcome.protocol << QStringLiteral("Поставщик : ") + g.serviceName << why;
        outcome.refused = why;
        log_.writelog(QStringLiteral("Поставщик ") + g.service + QStringLiteral(": ") + why);
        std::lock_guard<std::mutex> lock(run_.protocolMutex);
        run_.finished << outcome.protocol;
    }

    void writeMeterFile(Transaction& tr, const RegistryFormat& f, const FormatCode& code, const ExportGroup& g,
                        qint64 id, int number, std::unique_ptr<RegistryOutput>& out);

    RegistryExport::Impl& run_;
    Database& db_;
    Log& log_;
    const Clock& clock_;
    const Workstation& ws_;
    std::unique_ptr<Transaction> tr_;  // the booking transaction, while one is open
    qint64 marked_ = 0;                // payments the pending groups marked
    std::vector<Pending> pending_;
    QSet<QString> pendingDirectories_;
    QStringList pendingProtocol_;      // the protocol lines of the pending groups, in their order
};

void GroupRunner::abandon(const QString& why) noexcept
{
    try {
        if (tr_)
            tr_->rollback();
    } catch (...) {
    }
    tr_.reset();
    for (Pending& p : pending_) {
        if (!why.isEmpty()) {
            p.outcome->protocol << p.notDone + why;
            if (p.outcome->error.isEmpty())
                p.outcome->error = why;
        }
    }
    pending_.clear(); // the outputs go with their temporary files
    pendingDirectories_.clear();
    pendingProtocol_.clear();
}

bool GroupRunner::book()
{
    if (!tr_)
        return true;
    if (pending_.empty()) {
        abandon(QString());
        return true;
    }
    const QString failed = error_of([&] {
        // A booked file must outlive a power cut that the booking outlives.
        for (Pending& p : pending_) {
            p.out->sync();
            if (p.out2)
                p.out2->sync();
        }
        tr_->commit();
    });
    if (!failed.isEmpty()) {
        abandon(failed);
        run_.stop = true;
        return false;
    }
    tr_.reset();
    // Booked: from here on no temporary file of these groups is removed, whatever happens.
    for (Pending& p : pending_) {
        p.out->keep();
        if (p.out2)
            p.out2->keep();
    }
    for (Pending& p : pending_) {
        p.outcome->protocol << p.doneLine;
        p.outcome->booked = true;
        std::lock_guard<std::mutex> lock(run_.protocolMutex);
        run_.finished << p.outcome->protocol;
    }
    if (run_.afterBooking)
        run_.afterBooking();
    // The files take their final names. One that cannot be renamed keeps its temporary name, which the
    // next run's recoverPending() finishes.
    for (Pending& p : pending_) {
        const QString renameFailed = error_of([&] {
            p.out->publish();
            if (p.out2)
                p.out2->publish();
        });
        if (!renameFailed.isEmpty()) {
            if (p.outcome->error.isEmpty())
                p.outcome->error = renameFailed;
            run_.stop = true;
        }
    }
    pending_.clear();
    pendingDirectories_.clear();
    pendingProtocol_.clear();
    return true;
}

void GroupRunner::runGroup(const ExportGroup& g, GroupOutcome& outcome)
{
    const auto fit = run_.formats.find(g.formatId);
    if (fit == run_.formats.end()) {
        refuse(g, outcome, QStringLiteral("Правило экспорта %1 не найдено: платежи не выгружены.").arg(g.formatId));
        return;
    }
    const RegistryFormat& f = fit->second;
    const FormatCode code = FormatCode::parse(f.code);
    const FormatCode code2 = FormatCode::parse(f.code2);
    if (!code.writesFile() || (!f.code2.isEmpty() && !code2.writesFile())) {
        const QString bad = code.writesFile() ? f.code2 : f.code;
        refuse(g, outcome, QStringLiteral("Формат \"%1\" правила экспорта \"%2\" не задает ни DBF (\"d\"), ни текстовый файл (\"t\"):"
                                 " платежи не выгружены.").arg(bad, f.name));
        return;
    }
    const bool text = code.kind == FormatCode::Kind::Text;
    const std::vector<Item> items = parseItems(f.items, 72);
    const std::vector<Item> items2 = f.code2.isEmpty() ? std::vector<Item>() : parseItems(f.items2, 8);

    // Groups whose files go where a pending group's do wait for that group's booking.
    QStringList directories{directoryKey(f.fileName)};
    if (!f.code2.isEmpty())
        directories << directoryKey(f.fileName2);
    const bool meets = std::any_of(directories.begin(), directories.end(),
                                   [&](const QString& d) { return pendingDirectories_.contains(d); });
    if ((meets || marked_ >= kBookingPayments) && !book())
        return;

    std::unique_ptr<RegistryOutput> out, out2;
    QString notDone; // "N платежей на сумму S не выгружено: " once the file is written
    Transaction& tr = booking();
    bool saved = false;
    try {
        execute(QStringLiteral("savepoint registry_group"));
        saved = true;
        const int number = registryNumber(tr, f.id);
        const QString idText = DbUtils(db_, log_).genid(QStringLiteral("RS_EXP_ID_GEN"));
        if (idText.isEmpty())
            throw ExportError(QStringLiteral("Не удалось получить номер реестра (RS_EXP_ID_GEN)."));
        const qint64 id = idText.toLongLong();

        // Book the group's payments first, in this transaction: the file gets exactly the payments
        // that this booking marks, and nobody else can book or change them until it ends.
        Condition cond = barcodeCondition(g);
        cond.add(shiftCondition(run_.shifts));
        {
            Query mark(tr, QStringLiteral("update payments p set p.rs_exp_id = :RS_EXP_ID where p.kod_srv = :KOD_SRV"
                                          " and p.dat = :DAT and p.rs_exp_id is null") + cond.sql);
            mark.setParam(QStringLiteral("RS_EXP_ID"), id);
            mark.setParam(QStringLiteral("KOD_SRV"), g.service);
            mark.setParam(QStringLiteral("DAT"), run_.date);
            DbUtils::bindMap(mark, cond.params);
            mark.execute();
            marked_ += mark.rowsAffected();
            if (mark.rowsAffected() == 0) {
                // No payment of the group is left (another format's rule or an earlier run took
                // them): an empty registry would only take the number and file name of the next one.
                execute(QStringLiteral("release savepoint registry_group only"));
                log_.writelog(QStringLiteral("Поставщик ") + g.service + QStringLiteral(": нет платежей для формата %1.").arg(f.id));
                return;
            }
        }
        auto bindGroup = [&](Query& q) {
            q.setParam(QStringLiteral("KOD_SRV"), g.service);
            q.setParam(QStringLiteral("DAT"), run_.date);
            q.setParam(QStringLiteral("RS_EXP_ID"), id);
        };
        QStringList decimals; // FLDNM CNTR1..CNTR10, parsed when a reading is written
        {
            Query fl(tr, QStringLiteral("select cntr1, cntr2, cntr3, cntr4, cntr5, cntr6, cntr7, cntr8, cntr9, cntr10"
                                        " from fldnm where kod_srv = :KOD_SRV"));
            fl.setParam(QStringLiteral("KOD_SRV"), g.service);
            fl.open();
            for (int i = 0; i < 10; ++i)
                decimals << (fl.eof() ? QString() : fl.text(i));
        }

        // One pass over the group's payments gives the records and the figures of the header.
        struct Record {
            QString uid, nomPp;
            QStringList values;
        };
        std::vector<Record> records;
        Money total, commission;
        std::optional<qint64> smallestNomPp;
        {
            // The commission payments of the group's payments, read now that the marks hold the
            // payments: when the group's service is the only one with its commission service, its
            // commission rows of the day are one range of the service-and-date index, read once,
            // instead of one lookup of the primary key for each payment. A commission row outside
            // that range (another service or date) is looked up by itself.
            const QString commissionService = run_.ownCommissionService.value(g.service);
            const bool joinCommission = commissionService.isEmpty();
            QHash<QString, Commission> commissions;
            if (!joinCommission) {
                Query c(tr, QStringLiteral("select uid, sum_prih, kod_srv from payments where kod_srv = :KOD_K and dat = :DAT"));
                c.setParam(QStringLiteral("KOD_K"), commissionService);
                c.setParam(QStringLiteral("DAT"), run_.date);
                for (c.open(); !c.eof(); c.next())
                    commissions.insert(c.text(0), {c.text(0), c.text(2),
                                                   c.isNull(1) ? std::nullopt : std::optional<Money>(c.amount(1))});
            }
            std::optional<Query> single;
            auto commissionOf = [&](const QString& uid) -> const Commission* {
                const auto found = commissions.constFind(uid);
                if (found != commissions.constEnd())
                    return &*found;
                if (!single) {
                    single.emplace(tr, QStringLiteral("select uid, sum_prih, kod_srv from payments where uid = :UID"));
                }
                single->setParam(QStringLiteral("UID"), uid);
                single->open();
                const Commission* c = nullptr;
                if (!single->eof())
                    c = &*commissions.insert(uid, {single->text(0), single->text(2),
                                                   single->isNull(1) ? std::nullopt : std::optional<Money>(single->amount(1))});
                single->close();
                return c;
            };
            const PaymentSelect sel = paymentSelect(items, joinCommission);
            Query q(tr, sel.sql);
            log_.writelog(q.sql());
            bindGroup(q);
            bool needSums = std::any_of(items.begin(), items.end(), [](const Item& it) { return it.column == 57; });
            static const QHash<QString, Money> none;
            PaymentRow row(q, sel.positions, needSums ? run_.sums(tr) : none, run_.debets);
            std::vector<int> decimalsOf(73, -1);
            for (q.open(); !q.eof(); q.next()) {
                if (!joinCommission)
                    row.setCommission(q.isNull(sel.comUid) ? nullptr : commissionOf(q.text(sel.comUid)));
                Record rec{row.column(0), row.nomPp(), {}};
                total += row.sum().value_or(Money());
                commission += row.commission();
                if (!rec.nomPp.isEmpty())
                    smallestNomPp = std::min(smallestNomPp.value_or(LLONG_MAX), rec.nomPp.toLongLong());
                for (const Item& it : items) {
                    if (it.literal) {
                        rec.values << it.text;
                        continue;
                    }
                    const int n = it.column;
                    if (text && (it.text == QLatin1String("22") || it.text == QLatin1String("2") || it.text == QLatin1String("3"))) {
                        rec.values << row.amount(n).value_or(Money()).text(QLatin1Char('.'));
                        continue;
                    }
                    QString v = row.column(n);
                    if (!v.isEmpty() && ((n >= 5 && n <= 11) || (n >= 48 && n <= 50))) {
                        int& dn = decimalsOf[static_cast<size_t>(n)];
                        if (dn < 0)
                            dn = meter_decimals(decimals[n <= 11 ? n - 5 : n - 41]);
                        v = meter_reading_text(v, dn, text ? QLatin1Char('.') : QLatin1Char(','));
                    }
                    rec.values << v;
                }
                records.push_back(std::move(rec));
            }
        }
        // Records in the order of their UIDs (shorter numbers first).
        std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
            return a.uid.size() != b.uid.size() ? a.uid.size() < b.uid.size() : a.uid < b.uid;
        });

        HeaderValues hv;
        hv.count = static_cast<qint64>(records.size());
        hv.sumKopecks = total.kopecks();
        hv.commissionKopecks = commission.kopecks();
        hv.nomPp = smallestNomPp ? QString::number(*smallestNomPp) : QString();
        hv.registryNumber = number;
        hv.exportDate = run_.date;
        hv.workingDate = ws_.workingDate;
        hv.now = clock_.now();

        const TargetFile target = target_file(ws_.workFolder, f.fileName, number, run_.date, log_);
        out = RegistryOutput::open(code, target.path(), tempPath(target.directory, id, 1, code),
                                   split_at_commas(f.fields), split_as_list(f.types));
        if (text && !f.header.isEmpty()) {
            QString header = expand_header(f.header, hv);
            if (code.tabSeparated())
                header = split_as_list(header).join(QLatin1Char('\t'));
            out->writeLine(header);
        }
        const QString footer = text ? expand_header(f.footer, hv) : QString();
        outcome.protocol << QStringLiteral("Поставщик : ") + g.serviceName;
        for (const Record& rec : records)
            out->writeRecord(rec.values);
        const qint64 written = hv.count;
        const QString lastNomPp = records.empty() ? QString() : records.back().nomPp;
        if (!footer.isEmpty())
            out->writeText(footer);
        out->close();
        // The line is the protocol's only once the group is booked; until then a failure says what was
        // not exported.
        const QString doneLine = QStringLiteral("Выгружено %1 платежей на сумму %2, в файл %3 п/п №%4")
                                     .arg(written).arg(total.text(QLatin1Char('.')), out->finalPath(), lastNomPp);
        notDone = QStringLiteral("%1 платежей на сумму %2 не выгружено: ").arg(written).arg(total.text(QLatin1Char('.')));

        if (!f.code2.isEmpty())
            writeMeterFile(tr, f, code2, g, id, number, out2);

        Query ins(tr, QStringLiteral(
            "insert into rs_exp (rs_exp_id, rs_id, rs_num, rs_dt, fn, fn2, nom_pp, txt, cmt)"
            " values (:RS_EXP_ID, :RS_ID, :RS_NUM, :RS_DT, :FN, :FN2, :NOM_PP, :TXT, :CMT)"));
        ins.setParam(QStringLiteral("RS_EXP_ID"), id);
        ins.setParam(QStringLiteral("RS_ID"), f.id);
        ins.setParam(QStringLiteral("RS_NUM"), number);
        ins.setParam(QStringLiteral("RS_DT"), run_.date);
        ins.setParam(QStringLiteral("FN"), out2 ? out2->finalPath() : out->finalPath());
        if (out2)
            ins.setParam(QStringLiteral("FN2"), out->finalPath());
        else
            ins.setParamNull(QStringLiteral("FN2"));
        ins.setParam(QStringLiteral("NOM_PP"), lastNomPp);
        {
            // the protocol of the run up to this group: the groups booked before and those booked with it
            std::lock_guard<std::mutex> lock(run_.protocolMutex);
            ins.setParam(QStringLiteral("TXT"), (run_.title + run_.finished + pendingProtocol_ + outcome.protocol +
                                                 QStringList{doneLine}).join(QLatin1Char('\n')));
        }
        ins.setParam(QStringLiteral("CMT"), g.serviceName);
        ins.execute();
        execute(QStringLiteral("release savepoint registry_group only"));
        pendingProtocol_ << outcome.protocol << doneLine;
        pendingDirectories_.unite(QSet<QString>(directories.begin(), directories.end()));
        pending_.push_back({&outcome, std::move(out), std::move(out2), doneLine, notDone});
    } catch (...) {
        outcome.unbooked = notDone; // out and out2 go with their temporary files
        // This group's marks and row are undone; the groups before it are booked. When the group
        // cannot be undone alone, nothing of the booking is kept.
        const QString undo = saved ? error_of([&] { execute(QStringLiteral("rollback to savepoint registry_group")); })
                                   : QStringLiteral("-");
        if (undo.isEmpty())
            book();
        else
            abandon(error_of([] { throw; }));
        throw;
    }
}

void GroupRunner::writeMeterFile(Transaction& tr, const RegistryFormat& f, const FormatCode& code,
                                 const ExportGroup& g, qint64 id, int number, std::unique_ptr<RegistryOutput>& out)
{
    const bool text = code.kind == FormatCode::Kind::Text;
    const std::vector<Item> items = parseItems(f.items2, 8);
    const TargetFile target = target_file(ws_.workFolder, f.fileName2, number, run_.date, log_);
    out = RegistryOutput::open(code, target.path(), tempPath(target.directory, id, 2, code),
                               split_at_commas(f.fields2), split_as_list(f.types2));
    Query q(tr, QString::fromLatin1(kMeterSelect));
    q.setParam(QStringLiteral("KOD_SRV"), g.service);
    q.setParam(QStringLiteral("DAT"), run_.date);
    q.setParam(QStringLiteral("RS_EXP_ID"), id);
    qint64 rows = 0;
    QStringList values;
    for (q.open(); !q.eof(); q.next()) {
        ++rows;
        values.clear();
        for (const Item& it : items) {
            if (it.literal) {
                values << it.text;
                continue;
            }
            const int n = it.column;
            QString v;
            if (n >= 5 && n <= 7) {
                if (!q.isNull(n)) {
                    v = scaled_text(q.integer(n), static_cast<int>(q.integer(8)), QLatin1Char(','));
                    if (text)
                        v.replace(QLatin1Char(','), QLatin1Char('.'));
                }
            } else {
                v = q.text(n == 8 ? 9 : n);
            }
            values << v;
        }
        out->writeRecord(values);
    }
    if (text && !f.footer2.isEmpty())
        out->writeText(QString(f.footer2).replace(QLatin1String("<<count>>"), QString::number(rows)));
    out->close();
}

// Runs groups until none is left or the run is stopped; the error that ends a group is kept in
// its outcome and stops the run.
void run_groups(RegistryExport::Impl& run, GroupRunner& runner, const std::vector<std::vector<size_t>>& list,
                std::atomic<size_t>& next)
{
    while (!run.stop) {
        const size_t c = next++;
        if (c >= list.size())
            return;
        for (size_t i : list[c]) {
            if (run.stop)
                return;
            GroupOutcome& outcome = run.outcomes[i];
            const QString error = error_of([&] { runner.runGroup(run.groups[i], outcome); });
            if (!error.isEmpty()) {
                outcome.error = error;
                if (!outcome.unbooked.isEmpty())
                    outcome.protocol << outcome.unbooked + outcome.error;
                run.stop = true;
                return;
            }
        }
    }
}

} // namespace

// Chains are taken from one queue by the run's own attachment and, when kAttachments allows more
// than one and there is more than one chain and processor, by further attachments on threads of
// their own.
void RegistryExport::Impl::runChains(const std::vector<std::vector<size_t>>& list)
{
    std::atomic<size_t> next{0};
    const size_t wanted = std::min<size_t>({list.size(), std::max(1u, std::thread::hardware_concurrency()), kAttachments});
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < wanted; ++k)
        helpers.emplace_back([&] {
            Database db;
            try {
                db.attachLike(self.db_);
            } catch (const DbError& e) {
                // The other attachments do its chains then.
                self.log_.writelog(QStringLiteral("Выгрузка реестров: второе соединение не открыто: ") + e.message());
                return;
            }
            db.setStatementBound(self.db_.statementBound());
            GroupRunner runner(*this, db, self.log_, self.clock_, self.ws_);
            run_groups(*this, runner, list, next);
            // the booking keeps its own failures in the outcomes; what else it throws stops the run
            if (!error_of([&] { runner.book(); }).isEmpty())
                stop = true;
        });
    auto joinHelpers = [&] {
        for (std::thread& t : helpers)
            t.join();
    };
    GroupRunner runner(*this, self.db_, self.log_, self.clock_, self.ws_);
    try {
        run_groups(*this, runner, list, next);
        runner.book();
    } catch (...) {
        stop = true;
        joinHelpers();
        throw;
    }
    joinHelpers();
}

RegistryExport::RegistryExport(Database& db, Log& log, const Clock& clock, Workstation ws)
    : db_(db), log_(log), clock_(clock), ws_(std::move(ws))
{
}

std::vector<ExportGroup> RegistryExport::groups(const QDate& date, const std::optional<QStringList>& shifts)
{
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    const Condition shift = shiftCondition(shifts);
    Query q(tr, QStringLiteral(
        "select s.kod_srv, s.prim, s.rs_id from service s"
        " where coalesce(s.is_k, '0') <> '1' and s.use_ls in (1, 2, 3)"
        " and exists (select 1 from payments p where p.kod_srv = s.kod_srv and p.dat = :DAT"
        " and p.rs_exp_id is null") + shift.sql + QLatin1Char(')'));
    q.setParam(QStringLiteral("DAT"), date);
    DbUtils::bindMap(q, shift.params);
    struct Service { QString name; std::optional<int> own; };
    std::map<QString, Service> services;
    for (q.open(); !q.eof(); q.next())
        services[q.text(0)] = {q.text(1), q.isNull(2) ? std::nullopt : std::optional<int>(static_cast<int>(q.integer(2)))};
    q.close();

    std::map<std::pair<int, QString>, ExportGroup> groups;
    auto group = [&](int format, const QString& srv) -> ExportGroup& {
        ExportGroup& g = groups[{format, srv}];
        g.formatId = format;
        g.service = srv;
        g.serviceName = services[srv].name;
        return g;
    };
    Query r(tr, QStringLiteral("select kod_srv, barcd_num, rs_id from rs_barcode where rs_id is not null"
                               " and barcd_num is not null order by kod_srv, barcd_num"));
    std::map<QString, QStringList> rulesOf;
    for (r.open(); !r.eof(); r.next()) {
        const QString srv = r.text(0);
        if (!services.count(srv))
            continue;
        const QString num = r.text(1);
        ExportGroup& g = group(static_cast<int>(r.integer(2)), srv);
        if (!g.ruleNumbers.contains(num))
            g.ruleNumbers << num;
        rulesOf[srv] << num;
    }
    r.close();
    for (const auto& [srv, s] : services)
        if (s.own)
            group(*s.own, srv).ownFormat = true;
    tr.commit();

    std::vector<ExportGroup> list;
    for (auto& [key, g] : groups) {
        if (g.ownFormat)
            g.allRuleNumbers = rulesOf[g.service];
        list.push_back(g);
    }
    return list; // std::map keeps the order RS_ID, then KOD_SRV
}

ExportResult RegistryExport::run(const QDate& date, const std::optional<QStringList>& shifts)
{
    // marking a busy day's payments of a group is one long statement
    LongStatements bound(db_);
    // One run per database at a time: recovery and booking below assume that every temporary
    // file under exp/ belongs to this run or to one that died.
    RunLock lock(db_, QString::fromLatin1(RunLock::kExport));
    {
        ExportResult busy;
        const QString failed = error_of([&] {
            if (!lock.acquire())
                busy.error = RunLock::busyText(QString::fromLatin1(RunLock::kExport));
        });
        if (!failed.isEmpty())
            busy.error = QStringLiteral("Выгрузка реестров не начата: ") + failed;
        if (!busy.error.isEmpty()) {
            log_.writelog(busy.error);
            return busy;
        }
    }
    Impl d{*this, date, shifts};
    d.afterBooking = afterBooking;
    d.title << QStringLiteral("Протокол выгрузки реестров ") + clock_.today().toString(QStringLiteral("dd.MM.yyyy"))
            << QString();
    QString error = error_of([&] {
        recoverPending();
        log_.writelog(QStringLiteral("Выбор поставщиков."));
        d.loadFormats();
        d.groups = groups(date, shifts);
        d.outcomes.resize(d.groups.size());
        log_.writelog(QStringLiteral("Выгрузка для поставщиков.  "));
        d.runChains(d.chains());
    });
    ExportResult result;
    result.protocol = d.title;
    for (const GroupOutcome& o : d.outcomes) {
        result.protocol << o.protocol;
        if (o.booked)
            ++result.booked;
        if (!o.refused.isEmpty())
            result.refused << o.refused;
        if (error.isEmpty())
            error = o.error;
    }
    if (!error.isEmpty()) {
        result.error = error;
        result.protocol << QStringLiteral("Выгрузка прервана: ") + error;
        log_.writelog(QStringLiteral("Выгрузка реестров прервана: ") + error);
    }
    return result;
}

void RegistryExport::recoverPending()
{
    const QString root = QDir(ws_.workFolder).filePath(QStringLiteral("exp"));
    if (!QDir(root).exists())
        return;
    static const QRegularExpression re(QStringLiteral("^\\.rs_exp-(\\d+)-([12])\\.(txt|dbf)$"));
    QStringList found;
    QDirIterator it(root, {QStringLiteral(".rs_exp-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    if (found.isEmpty())
        return;
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    Query q(tr, QStringLiteral("select fn, fn2 from rs_exp where rs_exp_id = :ID"));
    for (const QString& path : found) {
        const auto m = re.match(QFileInfo(path).fileName());
        if (!m.hasMatch())
            continue;
        q.setParam(QStringLiteral("ID"), m.captured(1).toLongLong());
        q.open();
        const bool booked = !q.eof();
        const QString fn = booked ? q.text(0) : QString();
        const QString fn2 = booked ? q.text(1) : QString();
        q.close();
        if (!booked) {
            QFile::remove(path);
            log_.writelog(QStringLiteral("Удален незавершенный файл реестра ") + path);
            continue;
        }
        const QString final = m.captured(2) == QLatin1String("2") ? fn : (fn2.isEmpty() ? fn : fn2);
        replace_file(path, final);
        log_.writelog(QStringLiteral("Файл реестра переименован в ") + final);
    }
    tr.commit();
}

} // namespace kvp::exporting
