#pragma once
#include <QFile>
#include <QString>
#include <QStringList>

namespace kvp::soak {

// The file of a desk's work folder where the desk writes what it did, a line at a time.
inline constexpr const char* kProgressFile = "soak.progress";

// An append-only text file read back whole: a line written is on disk before the next step, so a desk
// killed at any point leaves every line it finished.
class Progress {
public:
    explicit Progress(QString path) : path_(std::move(path)) {}
    void add(const QString& line) const
    {
        QFile f(path_);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            f.write(line.toUtf8() + '\n');
            f.flush();
        }
    }
    QStringList lines() const
    {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

private:
    QString path_;
};

struct DeskOptions {
    QString workdir;
    QString user;        // the cashier's name in the login window
    int index = 1;       // the desk's number, for its random choices
    int visits = 500;
    unsigned seed = 1;
    double faultRate = 0.1; // the share of visits that meet a register or pinpad fault
    double killShare = 0.3; // of the register's faults, how often one kills the desk
};

// A desk's process: returns its exit code (0 when its shift closed).
int run_desk(const DeskOptions& options);

} // namespace kvp::soak
