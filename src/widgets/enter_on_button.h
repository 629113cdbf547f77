#pragma once
#include <QObject>

class QCoreApplication;

namespace kvp::widgets {

// Enter (either key) on a focused push button presses it, in every window of the application, as Space
// does. Buttons that already answer Enter themselves (a dialog's default or auto-default buttons) keep
// their own handling.
class EnterOnButton : public QObject {
    Q_OBJECT
public:
    // Installs one filter on the application; the application owns it.
    static void install(QCoreApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace kvp::widgets
