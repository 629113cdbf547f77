#pragma once
#include "util/emulator_files.h"
#include "card/pinpad_server.h"
#include <QMap>
#include <QStringList>
#include <memory>
#include "card/namespaces.h"

namespace kvp::util {
class Clock;
}


namespace kvp::card {

// The emulator's files and faults are those every device emulator shares.
using EmulatorFault = kvp::util::EmulatorFault;
using EmulatorFiles = kvp::util::EmulatorFiles;


// Our own stand-in for the bank's pinpad server. It approves purchases, cancels them by RRN (or, with
// an empty RRN, the last purchase not yet cancelled, as the terminal's own menu does), confirms a
// transaction by its authorisation code, and prints X and Z reports over the running batch; a Z report
// closes the batch. Every answer carries a slip text ("Cheque") with the amount, the masked card, RRN,
// authorisation code, terminal and merchant numbers.
//
// Files in "fr_emul" of the work folder: "pinpad.state" (batch number, operation counter, the
// operations of the batch and the ones before it), "pinpad.journal.txt" (every call with its arguments
// and result), and the section "[pinpad]" of "emulator.ini":
//   termnum=00412345   merchnum=781000012345   card=2200123456781234   expiry=12/27   cardname=MIR
//   bank=ПАО «ДЕМОБАНК»
//   fault=Create throw Класс не зарегистрирован   ; the server object cannot be created
//   fault=NFun(4000) 4134 once                     ; the next purchase is declined with code 4134
//   fault=NFun throw Нет связи с банком            ; every operation raises
// A fault names a call ("Create", "Clear", "SParam", "NFun", "GParamString") or a call with its first
// argument ("NFun(6000)", "SParam(Amount)", "GParamString(RRN)"). A code fault makes NFun answer the
// code and do nothing, makes GParamString answer the code as text, and makes Create fail.
class PinpadEmulator;

class PinpadEmulatorFactory : public PinpadServerFactory {
public:
    // The server's own codes of the emulator.
    static constexpr int kBadAmount = 4100;       // "Amount" is not a whole positive number of kopecks
    static constexpr int kRrnNotFound = 4101;     // no purchase with that RRN
    static constexpr int kAlreadyCancelled = 4102;
    static constexpr int kAmountTooLarge = 4103;  // more than the purchase
    static constexpr int kNothingToCancel = 4104; // empty RRN and no purchase left in the batch
    static constexpr int kAuthCodeNotFound = 4105;
    static constexpr int kUnknownOperation = 4106;

    PinpadEmulatorFactory(const QString& work_folder, Clock& clock);
    ~PinpadEmulatorFactory() override;

    std::unique_ptr<PinpadServer> create() override;

    // Faults added by tests (after those of emulator.ini).
    void addFault(const EmulatorFault& fault);
    void clearFaults();
    // Every call of every server object since the factory was made: "NFun(4000) = 0", ...
    QStringList journal() const;
    void clearJournal();
    // Names of the calls, in order ("Create", "Clear", "SParam", ...).
    QStringList calls() const;
    // The parameters set by the last SParam calls, by name (what the server was sent last).
    QMap<QString, QString> lastSent() const;

    QString stateFile() const;
    QString journalFile() const;

    struct Shared;

private:
    std::shared_ptr<Shared> d_;
};

} // namespace kvp::card
