#pragma once
#include <QScrollArea>
#include "widgets/namespaces.h"

namespace kvp::widgets {

// The content of a window that may be taller than the screen: it scrolls inside the window while the
// window's buttons, laid out beside it, stay in view. The window opens as large as its content asks,
// within the screen's free area (frame and buttons included), and can be made as small as `kMinimum`.
class ScrollBody : public QScrollArea {
    Q_OBJECT
public:
    // Takes `content` (with its layout) into a frameless area; `reserved` is the height the window needs
    // beside the area (its buttons, margins and title bar).
    explicit ScrollBody(QWidget* content, int reserved = 140, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr QSize kMinimum{320, 160};

private:
    int reserved_;
};

} // namespace kvp::widgets
