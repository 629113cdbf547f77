/*
 * Builds a time-ordered, readable history of one payment. It reads the payment row, its commission
 * row, service, cashier and receipt mark; then the device journal's receipt, card and refund
 * entries, the reprint log, the acquiring record, the provider registry, the accounting exports
 * and the central server's request queue. Every source appends HistoryEvent entries to one list,
 * and some entries borrow the payment's own time when they carry none. events() then sorts the
 * list stably by time, with untimed entries last, and text() lays it out as aligned lines.
 */
#include "check/payment_history.h"
#include "base/device_journal.h"
#include "db/database.h"
#include "db/query.h"
#include "fiscal/unprinted_receipts.h"
#include "util/money.h"
#include <QTime>
#include <algorithm>
#include "check/namespaces.h"

namespace kvp::check {

namespace {

// The messages are Cyrillic literals, so they are decoded as UTF-8 and not Latin-1.
QString S(const char* s) { return QString::fromUtf8(s); }

QString number(const DeviceEntry& e)
{
    // A negative num_after means no register document number was recorded, and nothing is appended
    // then.
    return e.num_after >= 0 ? S(", документ ФР № ") + QString::number(e.num_after) : QString();
}

QString noted(const DeviceEntry& e) { return e.note.isEmpty() ? QString() : S(" (") + e.note + QLatin1Char(')'); }

// How a journal entry's state reads after the operation's name.
QString outcome(const DeviceEntry& e, const QString& done)
{
    // Every caller in this file passes an empty `done`, so a completed entry reads as the bare
    // operation plus its document number and note.
    if (e.state == QLatin1String("done"))
        return done + number(e) + noted(e);
    if (e.state == QLatin1String("not_done"))
        return S(": не выполнено") + noted(e);
    if (e.state == QLatin1String("unknown"))
        return S(": результат неизвестен (устройство не ответило)") + noted(e);
    if (e.state == QLatin1String("settled"))
        return S(": разобрано") + noted(e);
    // Any state other than the four named ones lands here, for example an entry still at its
    // intent, and its note is not shown.
    return S(": начато, результат не записан");
}

// An entry without a finish time, one still open or with an unknown outcome, is placed at its
// start.
QDateTime at(const DeviceEntry& e) { return e.finished.isValid() ? e.finished : e.started; }

// The payment's time is stored as text apart from its day. Text that does not parse as hh:mm:ss
// falls back to midnight of that day. An invalid day gives an invalid QDateTime, which the final
// sort puts last.
QDateTime dayTime(const QDate& d, const QString& t)
{
    const QTime time = QTime::fromString(t, QStringLiteral("hh:mm:ss"));
    return d.isValid() ? QDateTime(d, time.isValid() ? time : QTime(0, 0)) : QDateTime();
}

} // namespace

PaymentHistory::PaymentHistory(Database& db) : db_(db) {}

QList<HistoryEvent> PaymentHistory::events(const QString& uid)
{
    QList<HistoryEvent> out;
    DeviceJournal journal(db_);
    // Every query below runs in this transaction, and it is committed only after the last read. A
    // DbError thrown on the way leaves it uncommitted.
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    // Payments is joined to itself through com_uid to reach the commission row. The service's name
    // falls back to its code when the service row is gone. Columns 8 to 14 carry the keys that
    // drive the sections below.
    Query p(tr, QStringLiteral(
        "select p.dat, p.tim, p.sum_prih, c.sum_prih, coalesce(s.prim, p.kod_srv), p.oper_nom, o.oper, p.smena_nom, p.fr_uid,"
        " fr.err, p.acq_id, p.rs_exp_id, p.exp_uid, p.exp_uid1, p.ext_id"
        " from payments p left join payments c on c.uid = p.com_uid left join service s on s.kod_srv = p.kod_srv"
        " left join operator o on o.oper_nom = p.oper_nom left join fr on fr.fr_uid = p.fr_uid where p.uid = :UID"));
    p.setParam(QStringLiteral("UID"), uid);
    p.open();
    // When the row is gone, for example deleted by an F8 cancellation, all the keys stay empty.
    // Only the journal's refunds and the server queue are then searched, and the queue window
    // counts back from today.
    const bool stored = !p.eof();
    QDate dat;
    QString frUid, err, acqId, rsExpId, expUid, expUid1, extId;
    if (stored) {
        dat = p.date(0);
        const QDateTime when = dayTime(dat, p.text(1));
        frUid = p.text(8);
        err = p.text(9);
        acqId = p.text(10);
        rsExpId = p.text(11);
        expUid = p.text(12);
        expUid1 = p.text(13);
        extId = p.text(14);
        // The commission is shown only when the joined row exists, and the cashier's name is
        // preferred over their number. Cash or card is decided only by whether an acquiring id is
        // set.
        out << HistoryEvent{when, S("Платеж принят: ") + p.text(4) + S(", сумма ") + p.amount(2).toString()
                                      + (p.isNull(3) ? QString() : S(", комиссия ") + p.amount(3).toString())
                                      + S(", кассир ") + (p.text(6).isEmpty() ? p.text(5) : p.text(6))
                                      + (p.text(7).isEmpty() ? QString() : S(", смена ") + p.text(7))
                                      + (acqId.isEmpty() ? S(", наличными") : S(", картой"))};
    }
    p.close();

    // the receipt on the register
    if (!frUid.isEmpty()) {
        // The fiscal entries of this receipt, kept in the order entries() returns them. The
        // reprint wording below depends on that order.
        const QList<DeviceEntry> receipt = journal.entries(
            QStringLiteral("D.DEVICE = 'fiscal' AND D.REF = :REF AND D.KIND IN ('sale', 'commission', 'return')"),
            {{QStringLiteral("REF"), frUid}});
        bool returned = false;
        for (const DeviceEntry& e : receipt) {
            QString what;
            if (e.kind == QLatin1String(fiscal::UnprintedReceipts::kSale))
                what = (returned ? S("Чек напечатан повторно") : S("Чек напечатан")) + S(" на сумму ") + e.amount.toString();
            else if (e.kind == QLatin1String(fiscal::UnprintedReceipts::kCommission))
                what = S("Чек комиссии на сумму ") + e.amount.toString();
            else
                what = S("Чек возвращен на ФР перед повторной печатью");
            out << HistoryEvent{at(e), what + outcome(e, QString())};
            // Only a return that completed makes later sales read as reprints. Example: sale,
            // return (done), sale gives a printed line, a return line and a reprinted line.
            if (e.kind == QLatin1String(fiscal::UnprintedReceipts::kReturn) && e.state == QLatin1String("done"))
                returned = true;
        }
        // frUid is only ever set from the stored row, so `stored` is true here. With no journal
        // entries, the FR.ERR mark stands in, timed at the payment: "0" reads as marked printed,
        // and anything else as not printed.
        if (receipt.isEmpty())
            out << HistoryEvent{stored ? out.first().when : QDateTime(),
                                err == QLatin1String("0") ? S("Чек отмечен напечатанным (в журнале ФР операций нет)")
                                                          : S("Чек не напечатан")};
        // No time is read from the reprint log, so these events are untimed and end up last, in id
        // order.
        Query r(tr, QStringLiteral("select r.id, r.oper_nom, r.sm from repprn r where r.uid = :UID order by r.id"));
        r.setParam(QStringLiteral("UID"), uid);
        for (r.open(); !r.eof(); r.next())
            out << HistoryEvent{QDateTime(), S("Повторная печать чека, кассир ") + r.text(1) + S(", сумма ") + r.text(2)};
        r.close();
    }

    // the card: purchase, cancellation
    if (!acqId.isEmpty()) {
        // The amount is kept as text in kopecks; it is trimmed and converted, so " 15000" becomes
        // 15000 kopecks.
        Query a(tr, QStringLiteral("select amount, rrn, authcode, cardname from acquiring where id = :ID"));
        a.setParam(QStringLiteral("ID"), acqId.toLongLong());
        a.open();
        // acqId is only set when the payment is stored, so out already holds the payment event,
        // whose time this line borrows. The isEmpty test only keeps first() off an empty list.
        if (!a.eof())
            out << HistoryEvent{out.isEmpty() ? QDateTime() : out.first().when,
                                S("Оплата картой ") + a.text(3) + S(" на сумму ") + Money::fromKopecks(a.text(0).trimmed().toLongLong()).toString()
                                    + S(", RRN ") + a.text(1) + S(", код авторизации ") + a.text(2)};
        a.close();
        for (const DeviceEntry& e : journal.entries(QStringLiteral("D.DEVICE = 'card' AND D.KIND = 'cancel' AND D.REF = :REF"),
                                                    {{QStringLiteral("REF"), acqId}}))
            out << HistoryEvent{at(e), S("Отмена оплаты картой на сумму ") + e.amount.toString() + outcome(e, QString())};
    }

    // the cancellation (F8) and its return
    for (const DeviceEntry& e : journal.entries(QStringLiteral("D.DEVICE = 'fiscal' AND D.KIND = 'refund' AND D.REF = :REF"),
                                                {{QStringLiteral("REF"), uid}}))
        out << HistoryEvent{at(e), S("Отмена платежа (F8): возврат на ФР на сумму ") + e.amount.toString() + outcome(e, QString())};
    // With no stored row, the keyed sections above were all skipped, so out can only hold
    // journaled F8 refunds here. The note appears only when such a refund exists.
    if (!stored && !out.isEmpty())
        out << HistoryEvent{QDateTime(), S("Платежа в базе нет (удален при отмене)")};

    // the provider's registry and its mailing
    if (!rsExpId.isEmpty()) {
        // A registry id that finds no row is still reported, as a mark pointing at a registry that
        // is not there.
        Query q(tr, QStringLiteral("select dt, rs_num, cmt, fn, sent from rs_exp where rs_exp_id = :ID"));
        q.setParam(QStringLiteral("ID"), rsExpId);
        q.open();
        if (q.eof()) {
            out << HistoryEvent{QDateTime(), S("Отмечен выгруженным в реестр ") + rsExpId + S(", которого в базе нет")};
        } else {
            const QString registry = S("реестр № ") + q.text(1) + (q.text(2).isEmpty() ? QString() : S(" (") + q.text(2) + QLatin1Char(')'));
            // A null sent time means the registry was never mailed, so no mailing event is added.
            out << HistoryEvent{q.timestamp(0), S("Выгружен в ") + registry + S(", файл ") + q.text(3)};
            if (!q.isNull(4))
                out << HistoryEvent{q.timestamp(4), S("Отправлен по почте ") + registry};
        }
        q.close();
    }

    // the accounting system
    const std::pair<QString, const char*> exports[] = {{expUid, "Выгружен в БИС"}, {expUid1, "Платежное поручение выгружено в БИС"}};
    // Both accounting marks are handled alike, and an empty key means not exported. toLongLong
    // gives 0 for text that is not a number.
    for (const auto& [id, what] : exports) {
        if (id.isEmpty())
            continue;
        Query q(tr, QStringLiteral("select dat, tim, flnm from exprt where exp_uid = :ID"));
        q.setParam(QStringLiteral("ID"), id.toLongLong());
        q.open();
        out << (q.eof() ? HistoryEvent{QDateTime(), S(what) + S(": выгрузки ") + id + S(" в базе нет")}
                        : HistoryEvent{dayTime(q.date(0), q.text(1)), S(what) + S(" (выгрузка ") + id + S(", файл ") + q.text(2) + QLatin1Char(')')});
        q.close();
    }

    // the central server: the requests that carried the payment (queued within a month of it: the window
    // opens without reading years of request documents), and its deletion there
    {
        // Adding requests are found by the uid inside their posted body, limited to a date range.
        // Deletion requests are found by their query string.
        Query q(tr, QStringLiteral("select id, dt, stat, rqdt, httpresp, cmd from httprq where"
                                   " (cmd = 'add_pmnt' and dt >= :DAT and dt < :UNTIL and httppost containing :TAG)"
                                   " or (cmd = 'del_pmnt' and httpget = :DEL) order by id"));
        // The window runs from the payment's day up to 32 days later, exclusive. Without a stored
        // payment it starts 31 days ago, so it reaches past today.
        const QDate from = dat.isValid() ? dat : QDate::currentDate().addDays(-31);
        q.setParam(QStringLiteral("DAT"), QDateTime(from, QTime(0, 0)));
        q.setParam(QStringLiteral("UNTIL"), QDateTime(from.addDays(32), QTime(0, 0)));
        q.setParam(QStringLiteral("TAG"), S("<UID>") + uid + S("</UID>"));
        // Without a central key, the deletion match uses "uid=-" in place of the key.
        q.setParam(QStringLiteral("DEL"), S("uid=") + (extId.isEmpty() ? S("-") : extId));
        for (q.open(); !q.eof(); q.next()) {
            const bool deletion = q.text(5) == QLatin1String("del_pmnt");
            const QString what = (deletion ? S("Запрос удаления на центральном сервере (") : S("Отправлен на центральный сервер (запрос "))
                                 + q.text(0) + QLatin1Char(')');
            // Stat "1" means accepted: it is timed at rqdt when set, otherwise at queue time. Any
            // other stat reads as waiting, with the last HTTP answer appended when there is one.
            if (q.text(2) == QLatin1String("1"))
                out << HistoryEvent{q.isNull(3) ? q.timestamp(1) : q.timestamp(3), what + S(": принят сервером")};
            else
                out << HistoryEvent{q.timestamp(1), what + S(": ждет отправки")
                                                        + (q.text(4).isEmpty() ? QString() : S(", последняя ошибка: ") + q.text(4))};
        }
        q.close();
    }
    if (!extId.isEmpty())
        out << HistoryEvent{QDateTime(), S("Ключ на центральном сервере: ") + extId};
    tr.commit();
    // The sort is stable and puts valid times first, ascending, while untimed events keep their
    // insertion order after them. Equal times also keep insertion order, so the payment line stays
    // ahead of the card line that borrowed its time. Example: payment at 10:00, an untimed reprint
    // and a refund at 09:00 sort as refund, payment, reprint.
    std::stable_sort(out.begin(), out.end(), [](const HistoryEvent& a, const HistoryEvent& b) {
        if (a.when.isValid() != b.when.isValid())
            return a.when.isValid();
        return a.when < b.when;
    });
    return out;
}

QString PaymentHistory::text(const QString& uid, const QList<HistoryEvent>& events)
{
    if (events.isEmpty())
        return S("Сведений о платеже ") + uid + S(" нет.");
    QStringList lines;
    for (const HistoryEvent& e : events)
        lines << (e.when.isValid() ? e.when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString(19, QLatin1Char(' '))) + S("  ") + e.text;
    return lines.join(QLatin1Char('\n'));
}

} // namespace kvp::check
