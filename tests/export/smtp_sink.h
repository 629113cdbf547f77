/*
 * Runs a Python SMTP script as a child process, writing into a folder, and learns its listening
 * port from the script's first output line, "READY <port>". Each received message becomes a JSON
 * file in that folder, and messages() reads those files back, ordered by file name. The object
 * must stay alive for as long as a test expects mail to arrive. payload() decodes the base64 body
 * of one part of such a message.
 */
#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <vector>

// The SMTP server of the tests (aiosmtpd on a loopback address), stopped when it goes out of scope.
class SmtpSink {
public:
    // Passing port 0 lets the script choose a free port; port() then reports the one it actually
    // bound.
    SmtpSink(const QString& folder, const QString& host, int port, const QStringList& extra = {}) : folder_(folder)
    {
        QDir().mkpath(folder);
        QStringList args{QStringLiteral(KVP_SMTP_SINK), "--dir", folder, "--host", host, "--port", QString::number(port)};
        p_.start(QStringLiteral("/usr/bin/python3"), args + extra);
        // Keeps reading until a full line has arrived, or until 10 s pass with no output at all.
        while (p_.waitForReadyRead(10000)) {
            out_ += p_.readAllStandardOutput();
            if (out_.contains('\n'))
                break;
        }
        // A failed start is recorded as a test failure but does not throw, so the test goes on and
        // fails at its own checks.
        if (!out_.startsWith("READY "))
            ADD_FAILURE() << "SMTP server did not start: " << p_.readAllStandardError().toStdString();
        // "READY " is six characters long, so what remains is the port number.
        port_ = out_.mid(6).trimmed().toInt();
    }
    ~SmtpSink()
    {
        // Closing the child's input is the request to stop. If the child has not exited after 10
        // s, it is killed.
        p_.closeWriteChannel();
        if (!p_.waitForFinished(10000))
            p_.kill();
    }
    int port() const { return port_; }
    std::vector<QJsonObject> messages() const
    {
        std::vector<QJsonObject> list;
        // Reads only *.json files, sorted by name.
        for (const QFileInfo& fi : QDir(folder_).entryInfoList({"*.json"}, QDir::Files, QDir::Name)) {
            QFile f(fi.filePath());
            f.open(QIODevice::ReadOnly);
            list.push_back(QJsonDocument::fromJson(f.readAll()).object());
        }
        return list;
    }

private:
    QString folder_;
    QProcess p_;
    QByteArray out_;
    int port_ = 0;
};

// Decodes the base64 text stored in the part's "payload" field into raw bytes.
inline QByteArray payload(const QJsonObject& part) { return QByteArray::fromBase64(part["payload"].toString().toLatin1()); }

