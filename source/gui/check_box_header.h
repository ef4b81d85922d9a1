#pragma once
// A header view that draws a check box in its first section, for lists that
// carry a check box per row in their first column: one click checks or
// unchecks every row. The header only reports the click; the list decides
// what it does and tells the header its state.

#include <QHeaderView>

class CheckBoxHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CheckBoxHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

    bool isChecked() const { return checked_; }
    // Stores the state and repaints when it changed; emits nothing.
    void setChecked(bool checked);

signals:
    // A click toggled the box; the new state.
    void checkBoxClicked(bool state);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The box follows the list: it is drawn only while the list is enabled.
    bool list_enabled() const;

    bool checked_ = true;
};
