/*
 * A small modal about dialog: a centred label with the program's version line over a default OK
 * button that accepts the dialog. The widgets carry object names so they can be found by name.
 */
#include "startup/about_window.h"
#include "base/program_version.h"
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include "startup/namespaces.h"

namespace kvp::startup {

// Static, so the line is built without a window: the fixed prefix followed by
// program_version_number.
QString AboutWindow::versionLine() { return QStringLiteral("Прием платежей вер. ") + program_version_number(); }

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form30"));
    setWindowTitle(QStringLiteral("о программе"));
    auto* label = new QLabel(versionLine(), this);
    label->setObjectName(QStringLiteral("lblVersion"));
    label->setAlignment(Qt::AlignCenter);
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto* v = new QVBoxLayout(this);
    v->addWidget(label);
    v->addWidget(ok, 0, Qt::AlignCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(300, 120);
}

} // namespace kvp::startup
