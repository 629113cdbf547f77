/*
 * Wraps a window's content in a frameless scroll area that asks for the content's size plus a
 * vertical scroll bar, cut to the screen's free area and never below kMinimum.
 */
#include "widgets/scroll_body.h"
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include "widgets/namespaces.h"

namespace kvp::widgets {

ScrollBody::ScrollBody(QWidget* content, int reserved, QWidget* parent) : QScrollArea(parent), reserved_(reserved)
{
    setObjectName(content->objectName().isEmpty() ? QStringLiteral("scrollBody") : content->objectName() + QStringLiteral("Scroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(content);
}

QSize ScrollBody::sizeHint() const
{
    QSize want = widget() ? widget()->sizeHint() : kMinimum;
    want.rwidth() += verticalScrollBar()->sizeHint().width();
    // the free area of the screen the window is on, never more than 1024 x 768 with its frame
    QRect free(0, 0, 1024, 768);
    // A window not yet on a screen is limited by the primary screen.
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        free = free.intersected(QRect(QPoint(0, 0), s->availableGeometry().size()));
    const QSize room(free.width() - 40, free.height() - reserved_);
    // E.g. content 500x900, scroll bar 17 wide, screen free area 1920x1040, reserved 140: want
    // 517x900, room 984x628, result 517x628.
    return want.boundedTo(room).expandedTo(kMinimum);
}

QSize ScrollBody::minimumSizeHint() const { return kMinimum; }

} // namespace kvp::widgets
