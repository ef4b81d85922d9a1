#pragma once
// The view of a statistics channel: the channel's accounting statistics of a
// day, a month or a year as an HTML page (the statistics writers' XML through
// the page stylesheet), with Day/Month/Year, a date control, previous/next
// date, the page's own links between periods and a backward/forward history
// per channel. It keeps the last page's XML and HTML texts for export and print.

#include <QDate>
#include <QWidget>

#include <array>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gui/editor.h"

class QAction;
class QActionGroup;
class QDateEdit;
class QMenu;
class QSplitter;
class QTextBrowser;
class QToolBar;
class QUrl;
class QVBoxLayout;
class stat_channel;

namespace xml {
class stylesheet;
}

class stat_editor : public QWidget, public view_editor {
    Q_OBJECT
public:
    enum action_id { backward, forward, day, month, year, previous_date, next_date, dont_round, action_count };
    // The pages' links are relative; the browser gets them absolute under this.
    static const QString link_prefix;

    explicit stat_editor(QWidget* parent);
    ~stat_editor() override;

    QWidget* widget() override { return this; }
    // What the view keeps of the unit is always dropped with what it keeps
    // of the units below it.
    void remove_unit(const unit* below, bool recursive) override;

    // Builds the XML and HTML texts of the channel's page of the period (2
    // day, 3 month, 6 year) that holds the date; any other period shows the
    // placeholder. False when no page was made.
    bool render(const QDate& date, const stat_channel& channel, int period, bool unrounded);
    // Renders the current channel, period and date and shows the page. A
    // page the archive refuses shows, with the channel kept, that it was not
    // read and why, with the error box; other failures show the placeholder
    // and the box. A page read, or not, from an archive read without locks
    // that changed since its open shows the placeholder, with no box: the
    // window opens the archive anew.
    void show_page();
    // The page asking for a channel; no channel, no texts, navigation off.
    void show_placeholder();
    void update_actions();
    void set_period(int period);
    void step_date(bool backward);
    void go_history(bool backward);

    // The last page's texts (UTF-8), empty after the placeholder: the XML
    // document and the HTML page starting at "<html", links unprefixed.
    const std::string& xml_text() const { return xml_text_; }
    const std::string& html_text() const { return html_text_; }

    const stat_channel* current_channel() const { return channel_; }
    int period() const { return period_; }
    QAction* action(action_id a) const { return actions_[a]; }
    QDateEdit* date_edit() const { return date_edit_; }
    QTextBrowser* browser() const { return browser_; }
    QToolBar* toolbar() const { return toolbar_; }
    QMenu* context_menu() const { return context_menu_; }

    // A page of a channel: its period and date.
    struct page {
        int period = 2;
        QDate date;
        bool operator==(const page&) const = default;
    };
    // What the view remembers of a channel: the page last shown and the
    // pages to go back and forward to.
    struct channel_memory {
        page current;
        std::deque<page> back, ahead;
    };
    // Null when the view has not shown the channel since it last forgot it.
    const channel_memory* memory_of(const stat_channel* channel) const;

public slots:
    void date_changed(const QDate& date);
    void link_clicked(const QUrl& url);
    void calendar_page_changed(int year, int month);

protected:
    void show_unit(const unit* u) override;

private:
    void setup_form();
    void create_actions();
    void choose_period(int period);
    // The channel's memory, made as {day, today} when missing.
    channel_memory& memory(const stat_channel* channel);
    // The page of the current date that the archive refused: what it says in the view.
    void show_unread_page(const std::exception& e);
    // Sets the date control without the page being shown for it.
    void set_date_quietly(const QDate& date);

    const stat_channel* channel_ = nullptr;
    int period_ = 2;
    std::string xml_text_;
    std::string html_text_;
    // Keyed by the channel's address: remove_unit drops the channels that go.
    std::map<const stat_channel*, channel_memory> memories_;

    QVBoxLayout* layout_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QDateEdit* date_edit_ = nullptr;
    std::array<QAction*, action_count> actions_{};
    QActionGroup* period_group_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    QMenu* context_menu_ = nullptr;
    // Compiled once, on the first page.
    std::unique_ptr<xml::stylesheet> stylesheet_;
};
