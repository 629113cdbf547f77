#include "exchange/central_exchange.h"
#include "exchange/received_scripts.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "net/url_encode.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QFile>
#include <QSaveFile>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

QString enc(const QString& s) { return UrlEncode(s.toUtf8()); }

} // namespace

CentralExchange::CentralExchange(WorkingState& ws, Database& db, DbUtils& utils, Log& log, Clock& clock,
                                 UserDialogs& dialogs, Notices& notices, HttpTransport* transport)
    : ws_(ws), db_(db), utils_(utils), log_(log), dialogs_(dialogs),
      queue_(ws, db, utils, log, clock, dialogs, notices, transport), applier_(db, utils, log)
{
    queue_.apply = [this](const QString& reply) { applyBacklogReply(reply); };
}

bool CentralExchange::central() const { return !ws_.central_mode.isEmpty(); }

QString CentralExchange::reconDifferences(int rows)
{
    return QStringLiteral("Внимание! Выявлены расхождения! (") + QString::number(rows) +
           QStringLiteral(" записей) Необходимо отключиться и снова подключиться к серверу!");
}

void CentralExchange::applyBacklogReply(const QString& reply)
{
    const ReplyApplier::Outcome o = applier_.upd(reply);
    if (o.reconRows)
        dialogs_.message(*o.reconRows == 0 ? QString::fromUtf8(kReconOk) : reconDifferences(*o.reconRows));
    applier_.updextid();
}

QString CentralExchange::unsentDocument()
{
    static const char* const parts[][2] = {
        {"idntf", "select * from idntf where ext_id is null"},
        {"adr", "select * from adr where ext_id is null"},
        {"ls", "select * from ls where ext_id is null"},
        {"fr", "select * from fr where ext_id is null"},
        {"acquiring", "select * from acquiring where ext_id is null"},
        {"smena", "select * from smena where ext_id is null"},
        {"payments", "select * from payments where ext_id is null and uid<>'101'"},
        {"pp", "select * from pp where ext_id is null"},
        {"counters", "select * from counters where ext_id is null"},
    };
    QString doc = QString::fromUtf8(kDeclaration) + QStringLiteral("<data>");
    for (const auto& p : parts) {
        const QString tag = QString::fromLatin1(p[0]);
        doc += QLatin1Char('<') + tag + QLatin1Char('>') + utils_.sql_xml(QString::fromLatin1(p[1])) + QStringLiteral("</") +
               tag + QLatin1Char('>');
    }
    if (db_.main().active())
        db_.main().commit();
    return doc + QStringLiteral("</data>");
}

QString CentralExchange::shiftDocument(const QString& smena_nom)
{
    const QString rows = utils_.sql_xml(QStringLiteral("select * from smena where smena_nom=:smena_nom"),
                                        {{QStringLiteral("smena_nom"), smena_nom}});
    if (db_.main().active())
        db_.main().commit();
    return QString::fromUtf8(kDeclaration) + QStringLiteral("<data><smena>") + rows + QStringLiteral("</smena></data>");
}

QString CentralExchange::reconDocument(const QDate& day)
{
    const QString rows = utils_.sql_xml(
        QStringLiteral("select ext_id from payments where ext_id is not null and dat=:dat and uid<>'101'"),
        {{QStringLiteral("dat"), day}});
    if (db_.main().active())
        db_.main().commit();
    return QString::fromUtf8(kDeclaration) + QStringLiteral("<data><payments>") + rows +
           QStringLiteral("</payments></data>");
}

void CentralExchange::addpmnt()
{
    if (!central())
        return;
    queue_.addreq(QStringLiteral("add_pmnt"), QString(), unsentDocument());
    queue_.updonln();
    queue_.senddata();
}

void CentralExchange::updsm(const QString& smena_nom)
{
    if (!central() || smena_nom.isEmpty())
        return;
    queue_.addreq(QStringLiteral("add_pmnt"), QString(), shiftDocument(smena_nom));
    queue_.updonln();
    queue_.senddata();
}

bool CentralExchange::delpmnt(const QString& uid)
{
    if (!central())
        return false;
    const QString ext = utils_.sql_value(QStringLiteral("select ext_id from payments where uid=:uid"), {uid});
    if (db_.main().active())
        db_.main().commit();
    if (ext.isEmpty())
        return false;
    if (queue_.addreq(QStringLiteral("del_pmnt"), QStringLiteral("uid=") + ext) == 0)
        return false;
    queue_.updonln();
    queue_.senddata();
    return true;
}

bool CentralExchange::dells(const QString& ls_id)
{
    if (!central())
        return false;
    const QString ext = utils_.sql_value(QStringLiteral("select ext_id from ls where ls_id=:lsid"), {ls_id});
    if (db_.main().active())
        db_.main().commit();
    if (ext.isEmpty())
        return false;
    const bool queued = queue_.addreq(QStringLiteral("del_ls"), QStringLiteral("ls_id=") + ext) != 0;
    queue_.updonln();
    return queued;
}

void CentralExchange::pmntexp(const QString& date)
{
    if (!central())
        return;
    queue_.addreq(QStringLiteral("pmntexp"), QStringLiteral("dat=") + date);
    queue_.updonln();
    queue_.senddata();
}

void CentralExchange::pmntrecon(const QDate& day)
{
    if (!central())
        return;
    utils_.sql_exec(QStringLiteral("delete from httprq where stat = '0' and cmd in ('add_pmnt')"));
    queue_.addreq(QStringLiteral("pmnt_recon"), QString(), reconDocument(day));
    queue_.updonln();
    queue_.senddata();
}

void CentralExchange::senddata() { queue_.senddata(); }

void CentralExchange::goOnline()
{
    if (!central())
        return;
    ws_.online = true;
    queue_.updonln();
    addpmnt();
}

bool CentralExchange::updxml(const QString& cmd, const QString& params, const QString* passHash)
{
    if (!central())
        return false;
    try {
        const qint64 id = queue_.addreq(cmd, params, QString(), passHash);
        if (id == 0 || !ws_.online)
            return false;
        const QString reply = queue_.httprq(id);
        if (reply.isEmpty())
            return false;
        return applier_.upd(reply).shape != ReplyApplier::Outcome::Shape::Unreadable;
    } catch (const std::exception& e) {
        log_.writelog(QStringLiteral("Ошибка запроса ") + cmd + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool CentralExchange::sbybc(const QString& barcode) { return updxml(QStringLiteral("sbybc"), QStringLiteral("bc=") + enc(barcode)); }

bool CentralExchange::sbyls(const QString& account, const QString& phone)
{
    return updxml(QStringLiteral("sbyls"), QStringLiteral("ls=") + enc(account) + QStringLiteral("&num=") + enc(phone));
}

bool CentralExchange::sbynm(const QString& name) { return updxml(QStringLiteral("sbynm"), QStringLiteral("fio=") + enc(name)); }

bool CentralExchange::sbyadr(const QString& street, const QString& house, const QString& flat)
{
    return updxml(QStringLiteral("sbyadr"), QStringLiteral("st=") + enc(street) + QStringLiteral("&dom=") + enc(house) +
                                                QStringLiteral("&kv=") + enc(flat));
}

bool CentralExchange::lslist(const QString& clnt_id, const QString& adr_id)
{
    return updxml(QStringLiteral("lslist"), QStringLiteral("clnt_id=") + clnt_id + QStringLiteral("&adr_id=") + adr_id);
}

void CentralExchange::getauth() { updxml(QStringLiteral("getauth")); }

void CentralExchange::getsrv()
{
    if (!central())
        return;
    // the password is checked after this request: it is signed with the chosen user's stored hash
    QString hash = ws_.cur_pass_hash;
    if (hash.isEmpty()) {
        hash = utils_.sql_value(QStringLiteral("select pass from operator where oper_nom=:oper_nom"), {ws_.cur_oper_nom});
        if (db_.main().active())
            db_.main().commit();
    }
    updxml(QStringLiteral("getsrv"), QString(), &hash);
    ReceivedScripts(db_, log_).runAtLogin();
}

bool CentralExchange::downloadProgram(const QString& target)
{
    if (!central() || !ws_.online)
        return false;
    QString base = ws_.central_mode;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const HttpResponse r = queue_.get(base + QStringLiteral("/get_prg?ver=") + QString::number(ws_.program_version));
    if (!r.succeeded()) {
        log_.writelog(QStringLiteral("Ошибка http ") + r.failureText());
        return false;
    }
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly) || f.write(r.body) != r.body.size() || !f.commit()) {
        log_.writelog(QStringLiteral("Не удалось записать файл ") + target);
        return false;
    }
    return true;
}

void CentralExchange::centralRequest(const QString& command, const QString& params) { updxml(command, params); }

} // namespace kvp::exchange
