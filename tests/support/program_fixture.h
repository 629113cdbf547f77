#pragma once
#include "base/work_folder.h"
#include "startup/login_window.h"
#include "test_database.h"
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace kvp::base;
using namespace kvp::startup;

// A work folder for the whole program: "database" pointing at a fresh copy of the demo database, fr.ini,
// and the log; the program is then built on it through the same object main() uses.
struct ProgramFolder {
    QTemporaryDir dir;
    WorkFolder folder{dir.path()};
    QString dbPath;
    explicit ProgramFolder(const QByteArray& frIni)
    {
        static int n = 0;
        dbPath = TestDatabase::shared().freshCopy(QStringLiteral("program_%1.fdb").arg(++n));
        write(folder.databaseFile(), dbPath.toUtf8());
        write(folder.frIniFile(), frIni);
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};

// Runs `step` on the open modal login window until it returns true.
inline void driveLogin(const std::function<bool(LoginWindow&)>& step)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto* w = qobject_cast<LoginWindow*>(QApplication::activeModalWidget());
        if (w && w->isVisible() && step(*w)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// The cashier chooses her name and types her password in the login window when it opens.
inline void loginAs(const QString& user, const QString& password)
{
    driveLogin([user, password](LoginWindow& login) {
        auto* users = login.findChild<QComboBox*>(QStringLiteral("cbUsers"));
        auto* pass = login.findChild<QLineEdit*>(QStringLiteral("edPassword"));
        users->setCurrentIndex(users->findText(user));
        QTest::keyClicks(pass, password);
        QTest::keyClick(pass, Qt::Key_Return);
        return true;
    });
}
