#pragma once
// A prompt that answers from scripts and notes every question, so commands
// run without a person. Unscripted questions get the cancel answers: an empty
// file name, Cancel, an invalid colour, a rejected dialog.

#include <QDialog>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

#include "gui/prompt.h"

class scripted_prompt : public prompt {
public:
    struct asked {
        enum kind_t { open_file, save_file, question, message, color, dialog } kind;
        QString title;
        QString text;  // the question's, message's or message box's text; the file filter
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    scripted_prompt() : guard_(*this) {}

    QString open_file_name(QWidget*, const QString& caption, const QString&, const QString& filter,
                           QString* selected) override {
        log.push_back({asked::open_file, caption, filter});
        return take_file(selected);
    }
    QString save_file_name(QWidget*, const QString& caption, const QString&, const QString& filter,
                           QString* selected) override {
        log.push_back({asked::save_file, caption, filter});
        return take_file(selected);
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
        log.push_back({asked::question, title, text});
        return take(answers, QMessageBox::Cancel);
    }
    void message(QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text) override {
        log.push_back({asked::message, title, text, icon});
    }
    QColor color(QWidget*, const QColor&, const QString& title) override {
        log.push_back({asked::color, title, {}});
        return take(colors, QColor());
    }
    int exec(QDialog& d) override {
        // A message box run as a dialog (the retry box) is noted with its text.
        const auto* box = qobject_cast<const QMessageBox*>(&d);
        log.push_back({asked::dialog, d.windowTitle(), box ? box->text() : QString(),
                       box ? box->icon() : QMessageBox::NoIcon});
        if (dialogs.empty()) return QDialog::Rejected;
        auto script = std::move(dialogs.front());
        dialogs.pop_front();
        return script(d);
    }

    // Everything asked, one line each ("dialog: title: text"), for a
    // failure's message.
    QString asked_lines() const {
        static const char* const kinds[] = {"open file", "save file", "question", "message", "colour", "dialog"};
        QStringList lines;
        for (const asked& a : log)
            lines << QStringLiteral("%1: %2: %3").arg(QLatin1String(kinds[a.kind]), a.title, a.text);
        return lines.join(QLatin1Char('\n'));
    }

    // The messages shown, in order.
    std::vector<asked> messages() const {
        std::vector<asked> m;
        for (const asked& a : log)
            if (a.kind == asked::message) m.push_back(a);
        return m;
    }

    std::deque<QString> files;           // answers to the file dialogs
    std::deque<QString> filters;         // the filters chosen with them (optional)
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QColor> colors;
    std::deque<std::function<int(QDialog&)>> dialogs;
    std::vector<asked> log;

private:
    template <class T>
    static T take(std::deque<T>& q, T fallback) {
        if (q.empty()) return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
    QString take_file(QString* selected) {
        const QString f = take(files, QString());
        const QString filter = take(filters, QString());
        if (selected && !filter.isEmpty()) *selected = filter;
        return f;
    }

    scoped_prompt guard_;
};
