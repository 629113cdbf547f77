#pragma once
#include "util/clock.h"
#include "util/user_dialogs.h"
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

using namespace kvp::util;

// The test doubles of the program's seams: a person answering from a script and a clock that tests move.

// A scripted person: answers come from queues (then from defaults), every question is recorded.
class ScriptedDialogs : public UserDialogs {
public:
    void message(const QString& text, const QString& caption = QString(), Icon icon = Icon::Information) override;
    bool askYesNo(const QString& text, const QString& caption = QString()) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial = QString(),
                                   bool password = false) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter,
                         const QString& selectedFilter) override;
    QStringList openFileNames(const QString& caption, const QString& folder, const QString& filter,
                              const QString& selectedFilter = QString()) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;

    std::deque<bool> yesNo;                      // answers to askYesNo; defaultYes when empty
    std::deque<std::optional<QString>> texts;    // answers to askText; nothing when empty
    std::deque<QString> files;                   // answers to the file choices; empty when none
    std::deque<QStringList> fileLists;           // answers to the choices of several files
    QString lastFolder;                          // the folder (or proposed path) of the last file choice
    bool defaultYes = false;
    // Called with each question or prompt before it is answered (another desk acting meanwhile).
    std::function<void(const QString&)> onAsk;

    QString lastFilter;         // the filter list of the last file choice
    QString lastSelectedFilter; // and the entry it was opened on
    QStringList messages;  // texts of message()
    QStringList questions; // texts of askYesNo() and prompts of askText()
    QStringList asked() const { return messages + questions; }
    void clear() { messages.clear(); questions.clear(); }
};

// A clock that stands still until it is moved; sleeping moves it.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::currentDateTime()) : now_(start) {}
    QDateTime now() const override { return now_; }
    void sleep(int ms) override { now_ = now_.addMSecs(ms); slept_ += ms; }
    void set(const QDateTime& t) { now_ = t; }
    void advance(qint64 ms) { now_ = now_.addMSecs(ms); }
    qint64 slept() const { return slept_; }

private:
    QDateTime now_;
    qint64 slept_ = 0;
};
