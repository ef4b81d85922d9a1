/*
 * Paints a check box over the first section of a header and flips it on a left click there. Both
 * setChecked and the mouse handler change the same flag and repaint, but only the click emits the
 * signal, so a list can set the state without getting its own change back.
 */
#include "gui/check_box_header.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace {
constexpr int box_size = 17;
}

CheckBoxHeader::CheckBoxHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {}

void CheckBoxHeader::setChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    viewport()->update();
}

bool CheckBoxHeader::list_enabled() const {
    const QWidget* list = parentWidget();
    return list ? list->isEnabled() : isEnabled();
}

void CheckBoxHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != 0 || !list_enabled()) return;
    // For a section from pixel 0 to 99 the offset is (99 - 0 - 17) / 2 = 41, so the box covers
    // pixels 41 to 57.
    QStyleOptionButton option;
    // Centred; right() and bottom() are the last pixels inside the section.
    option.rect = QRect(rect.left() + (rect.right() - rect.left() - box_size) / 2,
                        rect.top() + (rect.bottom() - rect.top() - box_size) / 2, box_size, box_size);
    option.state = (checked_ ? QStyle::State_On : QStyle::State_Off) | QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_CheckBox, &option, painter, this);
}

void CheckBoxHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && logicalIndexAt(event->pos()) == 0) {
        checked_ = !checked_;
        viewport()->update();
        emit checkBoxClicked(checked_);
    }
    QHeaderView::mousePressEvent(event);
}
