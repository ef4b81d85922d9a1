#pragma once
// Closes the modal boxes that a call under test opens: a zero-delay timer
// looks at QApplication::activeModalWidget(), notes a message box's title and
// text, and presses the chosen button (any other dialog is rejected).

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <vector>

struct seen_box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

class modal_closer {
public:
    explicit modal_closer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { close_active(); });
        timer_.start();
    }

    std::vector<seen_box> seen;

private:
    void close_active() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            seen.push_back({box->windowTitle(), box->text(), box->icon()});
            if (QAbstractButton* b = box->button(answer_))
                b->click();
            else
                box->reject();
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            d->reject();
        }
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
};
