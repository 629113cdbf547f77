/*
 * Answers the program's dialog calls from queues that a test fills beforehand, and records each
 * message text, question and prompt in public lists the test can check. Each call takes the front
 * entry of its queue and removes it, so one queue answers several calls in order. Once a queue is
 * empty the fallback applies: defaultYes, no text, an empty file name or an empty list. The
 * file-choice calls also keep the folder and filters they were given, and saving reads the same
 * queue as opening.
 */
#include "test_doubles.h"

void ScriptedDialogs::message(const QString& text, const QString&, Icon) { messages << text; }

bool ScriptedDialogs::askYesNo(const QString& text, const QString&)
{
    questions << text;
    if (onAsk) {
        // Calling a copy keeps the function alive while it runs; if the call assigned a new onAsk,
        // the one being executed would otherwise be destroyed mid-call.
        const auto ask = onAsk; // the callback may replace itself
        ask(text);
    }
    if (yesNo.empty())
        return defaultYes;
    const bool a = yesNo.front();
    yesNo.pop_front();
    return a;
}

std::optional<QString> ScriptedDialogs::askText(const QString&, const QString& prompt, const QString&, bool)
{
    questions << prompt;
    if (onAsk) {
        const auto ask = onAsk; // the callback may replace itself
        ask(prompt);
    }
    if (texts.empty())
        return std::nullopt;
    // A queued empty optional stands for a cancelled prompt; it is used up like an answer, so the
    // next entry answers the next prompt.
    if (!texts.front()) {
        texts.pop_front();
        return std::nullopt;
    }
    const QString answer = *texts.front();
    texts.pop_front();
    return answer;
}

QString ScriptedDialogs::openFileName(const QString& caption, const QString& folder, const QString& filter,
                                      const QString& selectedFilter)
{
    // The three-argument overload clears lastSelectedFilter, so it is set only after that call
    // returns.
    const QString chosen = openFileName(caption, folder, filter);
    lastSelectedFilter = selectedFilter;
    return chosen;
}

QStringList ScriptedDialogs::openFileNames(const QString& caption, const QString& folder, const QString& filter,
                                           const QString& selectedFilter)
{
    questions << caption;
    lastFolder = folder;
    lastFilter = filter;
    lastSelectedFilter = selectedFilter;
    if (fileLists.empty())
        return {};
    QStringList chosen = fileLists.front();
    fileLists.pop_front();
    return chosen;
}

QString ScriptedDialogs::openFileName(const QString& caption, const QString& folder, const QString& filter)
{
    questions << caption;
    lastFolder = folder;
    lastFilter = filter;
    lastSelectedFilter.clear();
    if (files.empty())
        return QString();
    QString f = files.front();
    files.pop_front();
    return f;
}

QString ScriptedDialogs::saveFileName(const QString& caption, const QString& folder, const QString& filter)
{
    return openFileName(caption, folder, filter);
}
