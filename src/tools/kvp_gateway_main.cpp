// kvp-gateway: a demo provider gateway speaking the GET dialect with two-step payments (USE_LS 2),
// so the workstation's "Проверка" and online payments can be tried without a provider.
//
//   kvp-gateway PORT [ADDRESS]      (ADDRESS defaults to 127.0.0.1)
//
// GET /check?account=..&phone=..                     CODE, MESSAGE, FIO, ACCOUNT_BALANCE...
// GET /pay?account=..&phone=..&uid=..&tdat=..&sum=..  CODE, MESSAGE (the payment waits for its commit)
// GET /commit?uid=..                                 CODE, MESSAGE, PAY_ID_EXT
// Replies are in code page 1251. Every request is printed on standard output. Ctrl+C ends it.
#include "tools/tool_usage.h"
#include "util/codepage.h"
#include <httplib.h>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace kvp::util;

namespace {

// One account the gateway answers for: /check sends the name as FIO and each balance as its own
// ACCOUNT_BALANCE, so 1001 gets two.
struct Subscriber {
    const char* name;
    std::vector<const char*> balances; // negative: a debt
};

// Accounts the demo gateway knows.
const std::map<std::string, Subscriber> kSubscribers = {
    {"1001", {"Иванов Иван Иванович", {"-100.50", "-20"}}},
    {"1002", {"Петрова Анна Сергеевна", {"50.00"}}},
    {"1003", {"Сидоров Петр Ильич", {"0"}}},
    {"1004", {"Кузнецова Мария Олеговна", {"-1250.75"}}},
};

// Guards the two maps and the counter below; /check reads only the constant kSubscribers and takes
// no lock.
std::mutex g_mutex;
std::map<std::string, std::string> g_pending;   // uid -> account, paid but not committed
std::map<std::string, std::string> g_committed; // uid -> PAY_ID_EXT
// The next external payment id: the first commit gets DEMO-1, the next DEMO-2; all of this state
// lives in memory only and is lost when the program ends.
int g_nextPayId = 1;

std::string element(const std::string& name, const std::string& text) { return "<" + name + ">" + text + "</" + name + ">"; }

void answer(httplib::Response& res, const std::string& utf8)
{
    // The fragments arrive as UTF-8 text, are wrapped in one <response> element and re-encoded to
    // code page 1251, the charset named in the content type.
    const QByteArray bytes = cp1251::encode("<response>" + QString::fromStdString(utf8) + "</response>");
    res.set_content(bytes.toStdString(), "text/xml; charset=windows-1251");
}

// The codes used below: 0 success, 1 unknown account, 2 bad payment parameters, 3 payment already
// committed, 4 no pending payment for the uid.
std::string result(int code, const std::string& message) { return element("CODE", std::to_string(code)) + element("MESSAGE", message); }

} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "Использование: kvp-gateway ПОРТ [АДРЕС]\n";
    if (kvp::tools::wants_help(argc, argv))
        return kvp::tools::print_usage(usage, true);
    // std::atoi gives 0 for text that is not a number, so "abc" is refused, while "8080x" parses
    // as 8080 and is taken.
    if (argc < 2 || argc > 3 || std::atoi(argv[1]) <= 0)
        return kvp::tools::print_usage(usage, false);
    const int port = std::atoi(argv[1]);
    const std::string address = argc > 2 ? argv[2] : "127.0.0.1";

    httplib::Server server;
    server.Get("/check", [](const httplib::Request& req, httplib::Response& res) {
        // A missing account parameter reads as an empty string, which matches no subscriber and
        // gets code 1.
        const auto it = kSubscribers.find(req.get_param_value("account"));
        if (it == kSubscribers.end())
            return answer(res, result(1, "Абонент не найден"));
        std::string reply = result(0, "OK") + element("FIO", it->second.name);
        for (const char* b : it->second.balances)
            reply += element("ACCOUNT_BALANCE", b);
        answer(res, reply);
    });
    server.Get("/pay", [](const httplib::Request& req, httplib::Response& res) {
        const std::string account = req.get_param_value("account");
        const std::string uid = req.get_param_value("uid");
        const std::string sum = req.get_param_value("sum");
        if (!kSubscribers.count(account))
            return answer(res, result(1, "Абонент не найден"));
        // std::atof turns "0", "-5" and non-numeric text into a value of at most zero, so each of
        // them is refused with code 2.
        if (uid.empty() || sum.empty() || std::atof(sum.c_str()) <= 0)
            return answer(res, result(2, "Неверные параметры платежа"));
        std::lock_guard lock(g_mutex);
        if (g_committed.count(uid))
            return answer(res, result(3, "Платеж уже проведен"));
        // Paying again with a uid that is still pending replaces its account and is accepted
        // again; only a committed uid is refused.
        g_pending[uid] = account;
        answer(res, result(0, "Платеж принят"));
    });
    server.Get("/commit", [](const httplib::Request& req, httplib::Response& res) {
        const std::string uid = req.get_param_value("uid");
        std::lock_guard lock(g_mutex);
        // A repeated commit is answered with code 0 and the same PAY_ID_EXT as the first, so a
        // workstation retrying a commit gets a consistent id.
        if (const auto done = g_committed.find(uid); done != g_committed.end())
            return answer(res, result(0, "Платеж уже подтвержден") + element("PAY_ID_EXT", done->second));
        // erase returns how many entries it removed; 0 means the uid was never paid or is already
        // committed (handled above).
        if (!g_pending.erase(uid))
            return answer(res, result(4, "Платеж не найден"));
        const std::string id = "DEMO-" + std::to_string(g_nextPayId++);
        g_committed[uid] = id;
        answer(res, result(0, "Платеж подтвержден") + element("PAY_ID_EXT", id));
    });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::printf("%s %s -> %d\n", req.method.c_str(), req.target.c_str(), res.status);
        std::fflush(stdout);
    });

    // Binding first lets a taken or wrong address end the program with exit 1 before the settings
    // lines are printed.
    if (!server.bind_to_port(address, port)) {
        std::fprintf(stderr, "Не удалось открыть порт %s:%d\n", address.c_str(), port);
        return 1;
    }
    const std::string base = "http://" + address + ":" + std::to_string(port);
    // The <<...>> placeholders are left for the workstation to fill; the debts shown are the
    // kSubscribers balances summed and negated, e.g. 1001: -100.50 + -20 = -120.50, a debt of
    // 120.50.
    std::printf("Демо-шлюз поставщика (USE_LS 2) слушает %s\n"
                "RS_CHECKURL  = %s/check?account=<<account>>&phone=<<phone>>\n"
                "RS_PAYURL    = %s/pay?account=<<account>>&phone=<<phone>>&uid=<<uid>>&tdat=<<tdat>>&sum=<<sum>>\n"
                "RS_COMMITURL = %s/commit?uid=<<uid>>\n"
                "Лицевые счета: 1001 (долг 120.50), 1002 (переплата 50.00), 1003 (без долга), 1004 (долг 1250.75)\n",
                base.c_str(), base.c_str(), base.c_str(), base.c_str());
    std::fflush(stdout);
    // Blocks on this thread while the server listens; main returns 0 only after listening ends.
    server.listen_after_bind();
    return 0;
}
