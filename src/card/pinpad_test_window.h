#pragma once
#include "card/pinpad_test.h"
#include <QDialog>
#include "card/namespaces.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kvp::util {
class UserDialogs;
}


namespace kvp::card {

// "Тест пинпада": raw pinpad operations for the administrator. Every command reads its amount field as a
// whole number of kopecks and runs through PinpadTest.
class PinpadTestWindow : public QDialog {
    Q_OBJECT
public:
    PinpadTestWindow(PinpadTest& logic, UserDialogs& dialogs, QWidget* parent = nullptr);

    QPlainTextEdit* textout() const { return textout_; }

private:
    std::optional<qint64> read(QLineEdit* field);
    void apply(const PinpadTest::Result& r);

    PinpadTest& logic_;
    UserDialogs& dialogs_;
    QPlainTextEdit* textout_;
    QLineEdit* amount_;
    QLineEdit* amount2_;
    QLineEdit* RRN_;
    QLineEdit* amount3_;
    QLineEdit* authcode_;
};

} // namespace kvp::card
