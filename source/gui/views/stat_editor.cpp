/*
 * Shows a channel's statistics for one period and date as an HTML page and lets the user move
 * between such pages. The period buttons, the date control, the page links and the history change
 * the channel's remembered page and end in show_page, which calls render to read the values, write
 * them as XML and turn that into HTML. A date set on the control normally signals date_changed,
 * which renders; code that sets date and period together blocks that signal and renders once. A
 * null channel_ goes with the placeholder, empty texts and disabled navigation.
 */
#include "gui/views/stat_editor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QMenu>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "core/device.h"
#include "core/statistics.h"
#include "core/timestamp_text.h"
#include "database/database.h"
#include "database/read_snapshot.h"
#include "database/sqlitepp.h"
#include "database/stat_store.h"
#include "database/stat_xml.h"
#include "gui/application.h"
#include "gui/editor_registry.h"
#include "gui/prompt.h"
#include "gui/wait_cursor.h"

namespace {

// One view for the channels, one for the statistics nodes (always the placeholder).
const editor_registrar for_channels{{2, {typeid(stat_channel)}, [](QWidget* stack) { return new stat_editor(stack); }}};
const editor_registrar for_statistics{{3, {typeid(statistics)}, [](QWidget* stack) { return new stat_editor(stack); }}};

const QString stylesheet_path = QStringLiteral(":/xsl/stat_html.xsl");

struct action_row {
    stat_editor::action_id id;
    const char* text;
    const char* status_tip;
    const char* icon;
};

// create_actions stores each action under its id, so the order of the rows is free, but an id
// below action_count without a row would leave a null pointer that later code dereferences.
const action_row action_rows[] = {
    {stat_editor::backward, QT_TRANSLATE_NOOP("stat_editor", "&Backward"), QT_TRANSLATE_NOOP("stat_editor", "Backward"),
     "zoom_back.png"},
    {stat_editor::forward, QT_TRANSLATE_NOOP("stat_editor", "&Forward"), QT_TRANSLATE_NOOP("stat_editor", "Forward"),
     "zoom_forward.png"},
    {stat_editor::day, QT_TRANSLATE_NOOP("stat_editor", "&Day"), QT_TRANSLATE_NOOP("stat_editor", "Daily statistics"),
     "stat_day.png"},
    {stat_editor::month, QT_TRANSLATE_NOOP("stat_editor", "&Month"),
     QT_TRANSLATE_NOOP("stat_editor", "Month statistics"), "stat_month.png"},
    {stat_editor::year, QT_TRANSLATE_NOOP("stat_editor", "&Year"), QT_TRANSLATE_NOOP("stat_editor", "Year statistics"),
     "stat_year.png"},
    {stat_editor::previous_date, QT_TRANSLATE_NOOP("stat_editor", "&Previous date"),
     QT_TRANSLATE_NOOP("stat_editor", "Previous date"), "calendar_left.png"},
    {stat_editor::next_date, QT_TRANSLATE_NOOP("stat_editor", "&Next date"),
     QT_TRANSLATE_NOOP("stat_editor", "Next date"), "calendar_right.png"},
    {stat_editor::dont_round, QT_TRANSLATE_NOOP("stat_editor", "&Don't round exponential form"),
     QT_TRANSLATE_NOOP("stat_editor", "Don't round values in exponential form"), "statistic_precision.png"},
};

// The periods of Day, Month and Year, and their date control formats.
struct period_row {
    stat_editor::action_id action;
    int period;
    const char* format;
};
// Used to build the exclusive group, to find the display format and to check the current period's
// button. A new period needs a case in render and step_date as well.
const period_row period_rows[] = {
    {stat_editor::day, statistics::day, "dd MMMM yyyy"},
    {stat_editor::month, statistics::month, "MMMM yyyy"},
    {stat_editor::year, statistics::year, "yyyy"},
};

const period_row* period_row_of(int period) {
    for (const period_row& r : period_rows)
        if (r.period == period) return &r;
    return nullptr;
}

bool is_at_or_below(const unit* u, const unit* node) {
    for (; u; u = u->parent)
        if (u == node) return true;
    return false;
}

}  // namespace

const QString stat_editor::link_prefix = QStringLiteral("http://localhost/");

// The order matters: the browser goes into the splitter that setup_form makes, create_actions
// connects to the browser, and show_placeholder needs the browser, the actions and the date
// control.
stat_editor::stat_editor(QWidget* parent) : QWidget(parent), view_editor(parent) {
    setup_form();
    browser_ = new QTextBrowser(splitter_);
    // The view follows the links itself; the browser never loads one.
    browser_->setOpenLinks(false);
    splitter_->addWidget(browser_);
    connect(browser_, &QTextBrowser::anchorClicked, this, &stat_editor::link_clicked);
    create_actions();
    show_placeholder();
}

// Defined here because the header only declares xml::stylesheet, and unique_ptr needs the complete
// type to delete it.
stat_editor::~stat_editor() = default;

void stat_editor::setup_form() {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("stat_editor"));
    resize(662, 513);
    layout_ = new QVBoxLayout(this);
    layout_->setObjectName(QStringLiteral("verticalLayout"));
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("stat_toolbar"));
    layout_->addWidget(toolbar_);
    splitter_ = new QSplitter(this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->setOrientation(Qt::Vertical);
    splitter_->setLineWidth(1);
    splitter_->setHandleWidth(5);
    layout_->addWidget(splitter_);
}

void stat_editor::create_actions() {
    for (const action_row& r : action_rows) {
        auto* a = new QAction(QIcon(QStringLiteral(":/images/") + QLatin1String(r.icon)), tr(r.text), this);
        a->setStatusTip(tr(r.status_tip));
        actions_[r.id] = a;
    }
    actions_[backward]->setShortcut(QKeySequence::Back);
    actions_[forward]->setShortcut(QKeySequence::Forward);
    connect(actions_[backward], &QAction::triggered, this, [this] { guarded(this, [this] { go_history(true); }); });
    connect(actions_[forward], &QAction::triggered, this, [this] { guarded(this, [this] { go_history(false); }); });
    period_group_ = new QActionGroup(this);
    period_group_->setExclusive(true);
    for (const period_row& r : period_rows) {
        QAction* a = actions_[r.action];
        a->setCheckable(true);
        period_group_->addAction(a);
        const int period = r.period;
        // triggered comes from the user's choice, not from setChecked, so checking a button in
        // code, as update_actions does, does not render again.
        connect(a, &QAction::triggered, this, [this, period] { guarded(this, [this, period] { choose_period(period); }); });
    }
    actions_[day]->setChecked(true);
    connect(actions_[previous_date], &QAction::triggered, this, [this] { guarded(this, [this] { step_date(true); }); });
    connect(actions_[next_date], &QAction::triggered, this, [this] { guarded(this, [this] { step_date(false); }); });
    actions_[dont_round]->setCheckable(true);
    // The rounding choice lives in this action alone: it holds for all channels and is not part of
    // a remembered page.
    connect(actions_[dont_round], &QAction::toggled, this, [this] { guarded(this, [this] { show_page(); }); });

    date_edit_ = new QDateEdit(this);
    // Russian month names whatever the machine's locale.
    date_edit_->setLocale(QLocale(QLocale::Russian));
    // Has to come before calendarWidget() below, which returns null while the popup is off.
    date_edit_->setCalendarPopup(true);
    // This signal also follows a setDate made in code, and step_date and calendar_page_changed
    // count on it to store the date and render.
    connect(date_edit_, &QDateEdit::userDateChanged, this, &stat_editor::date_changed);
    connect(date_edit_->calendarWidget(), &QCalendarWidget::currentPageChanged, this,
            &stat_editor::calendar_page_changed);

    toolbar_->addAction(actions_[backward]);
    toolbar_->addAction(actions_[forward]);
    toolbar_->addSeparator();
    for (action_id a : {day, month, year}) toolbar_->addAction(actions_[a]);
    toolbar_->addSeparator();
    toolbar_->addAction(actions_[previous_date]);
    toolbar_->addWidget(date_edit_);
    toolbar_->addAction(actions_[next_date]);
    toolbar_->addSeparator();
    toolbar_->addAction(actions_[dont_round]);

    context_menu_ = new QMenu(this);
    context_menu_->addAction(actions_[backward]);
    context_menu_->addAction(actions_[forward]);
    context_menu_->addSeparator();
    for (action_id a : {day, month, year}) context_menu_->addAction(actions_[a]);
    context_menu_->addSeparator();
    context_menu_->addAction(actions_[previous_date]);
    context_menu_->addAction(actions_[next_date]);
    browser_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(browser_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { context_menu_->popup(browser_->viewport()->mapToGlobal(at)); });
}

stat_editor::channel_memory& stat_editor::memory(const stat_channel* channel) {
    // try_emplace leaves an existing entry alone, so a page already remembered is not reset. The
    // reference returned stays good while other channels are added.
    auto [entry, made] = memories_.try_emplace(channel);
    if (made) entry->second.current = {statistics::day, QDate::currentDate()};
    return entry->second;
}

const stat_editor::channel_memory* stat_editor::memory_of(const stat_channel* channel) const {
    const auto i = memories_.find(channel);
    return i == memories_.end() ? nullptr : &i->second;
}

// A null unit means all of them. Otherwise the remembered channels are matched by walking up their
// parents, which works at any depth, so the second argument changes nothing.
void stat_editor::remove_unit(const unit* below, bool /*recursive*/) {
    if (!below) {
        memories_.clear();
        if (channel_) show_placeholder();
        return;
    }
    // The channels still exist: they go after this call.
    std::erase_if(memories_, [below](const auto& entry) { return is_at_or_below(entry.first, below); });
    // show_placeholder also clears channel_, so the view holds no pointer to a channel that is
    // about to go.
    if (channel_ && is_at_or_below(channel_, below)) show_placeholder();
}

void stat_editor::show_unit(const unit* u) {
    channel_ = dynamic_cast<const stat_channel*>(u);
    const device* d = u ? device_of(u) : nullptr;
    if (!channel_ || !d || !d->get_statistics() || !d->get_configuration()) {
        show_placeholder();
        return;
    }
    const page shown = memory(channel_).current;
    set_date_quietly(shown.date);
    set_period(shown.period);
    show_page();
}

// Without the blocker setDate would run date_changed, which writes the date into the channel's
// memory and renders, possibly with the old period.
void stat_editor::set_date_quietly(const QDate& date) {
    const QSignalBlocker quiet(date_edit_);
    date_edit_->setDate(date);
}

// Neither renders nor touches the memory; the callers do that. A period without a row is still
// stored, with the date format left as it was, and render answers it with the placeholder.
void stat_editor::set_period(int period) {
    period_ = period;
    if (const period_row* r = period_row_of(period)) date_edit_->setDisplayFormat(QLatin1String(r->format));
}

// Rewrites the current page in place, so this adds nothing to the history. The full date is kept:
// from the day page of 17 May, Month shows May and Day then returns to the 17th.
void stat_editor::choose_period(int period) {
    set_period(period);
    if (channel_) memory(channel_).current.period = period;
    show_page();
}

void stat_editor::date_changed(const QDate& date) {
    if (!date.isValid()) return;
    if (channel_) memory(channel_).current.date = date;
    show_page();
}

void stat_editor::calendar_page_changed(int year, int month) {
    QDate date = date_edit_->date();
    // Setting the date can turn the calendar's page and so call this again; the date is then
    // already in that month and the exchange ends here.
    if (date.year() == year && date.month() == month) return;
    // Qt keeps the day where the month allows, else takes the month's last day.
    date = date.addYears(year - date.year()).addMonths(month - date.month());
    date_edit_->setDate(date);
}

// Only moves the control; date_changed does the rest. Steps by month clip to the month's length
// and do not come back: 31 March 2023 back is 28 February, and forward again is 28 March.
void stat_editor::step_date(bool back) {
    const QDate date = date_edit_->date();
    if (!date.isValid()) return;
    const int n = back ? -1 : 1;
    switch (period_) {
    case statistics::day: date_edit_->setDate(date.addDays(n)); break;
    case statistics::month: date_edit_->setDate(date.addMonths(n)); break;
    case statistics::year: date_edit_->setDate(date.addYears(n)); break;
    default: break;
    }
}

// Both deques are stacks with the nearest page at the end. With A and B behind and C shown, going
// back shows B, leaves A behind and puts C ahead.
void stat_editor::go_history(bool back) {
    if (!channel_) return;
    channel_memory& m = memory(channel_);
    std::deque<page>& from = back ? m.back : m.ahead;
    std::deque<page>& to = back ? m.ahead : m.back;
    if (from.empty()) return;
    const page target = from.back();
    from.pop_back();
    to.push_back(m.current);
    m.current = target;
    set_date_quietly(target.date);
    set_period(target.period);
    show_page();
}

// A link is a ten-character date and, after a '?', the kind of page. Once the prefix is off, the
// kind is what follows the mark and the date is the first ten characters. A link without a mark or
// with another kind is ignored.
void stat_editor::link_clicked(const QUrl& url) {
    guarded(this, [&] {
        QString text = url.toString();
        if (text.startsWith(link_prefix)) text.remove(0, link_prefix.size());
        if (text.isEmpty() || text == QLatin1String("about:blank")) return;
        const int mark = text.indexOf(QLatin1Char('?'));
        if (mark < 0) return;
        const QString kind = text.mid(mark + 1);
        int period;
        if (kind == QLatin1String("day"))
            period = statistics::day;
        else if (kind == QLatin1String("month"))
            period = statistics::month;
        else if (kind == QLatin1String("year"))
            period = statistics::year;
        else
            return;
        // A bad date throws the reader's conversion error before anything changes.
        const timestamp::date d = parse_timestamp(text.left(10).toStdWString()).to_date();
        if (!channel_) return;
        const QDate date(d.year, d.month, d.day);
        channel_memory& m = memory(channel_);
        // The page left goes into the history with the link's date: the
        // links lead within the period shown, so it is the same page.
        m.current.date = date;
        // Example: on the month page with 1 May, a link to the day page of 17 May puts the month
        // with 17 May behind and makes the day current, so going back shows May again.
        m.back.push_back(m.current);
        m.current = {period, date};
        set_date_quietly(date);
        set_period(period);
        show_page();
    });
}

// Replaces both texts on success. When it returns false it has already called show_placeholder,
// which clears channel_. If an exception passes through, xml_text_ may be new while html_text_ is
// old; show_page's handlers clear both.
bool stat_editor::render(const QDate& date, const stat_channel& channel, int period, bool unrounded) {
    const stat_value_reader values = [&channel](timestamp t, statistics::period_t p) {
        return database::instance().read_stat_value(channel, t, p, true);
    };
    xml::document doc;
    {
        // The page, shown and kept for export, from one state of the archive.
        const read_snapshot snapshot(database::instance());
        // The channel and the calendar the page is laid out by, from the same.
        if (const device* d = device_of(&channel)) snapshot.require_as_loaded(*d, database::statistics_lists);
        switch (period) {
        case statistics::day:
            write_stat_day(doc, channel, unrounded, date.year(), date.month(), date.day(), values);
            break;
        case statistics::month: write_stat_month(doc, channel, unrounded, date.year(), date.month(), values); break;
        case statistics::year: write_stat_year(doc, channel, unrounded, date.year(), values); break;
        default: show_placeholder(); return false;
        }
        // Has to follow the last read: checked earlier, it would not cover the values read after
        // it.
        snapshot.require_unchanged();
    }
    // Without the controller's calendar there is nothing to show.
    if (doc.empty()) {
        show_placeholder();
        return false;
    }
    xml_text_ = doc.dump();
    // If loading throws, the pointer stays null and the next page tries again.
    if (!stylesheet_) stylesheet_ = std::make_unique<xml::stylesheet>(load_stylesheet(stylesheet_path));
    const xml::document result = stylesheet_->apply(doc);
    // The result tree in XML syntax, from its root on.
    std::string html = xml::document::with_root_copy(result.root()).dump();
    // Cuts off whatever is written ahead of the element, such as an XML declaration; if there is
    // no such element the text stays whole.
    if (const std::size_t at = html.find("<html"); at != std::string::npos) html.erase(0, at);
    html_text_ = std::move(html);
    return true;
}

void stat_editor::show_page() {
    const wait_cursor busy;
    try {
        const QDate date = date_edit_->date();
        if (!date.isValid() || !channel_) {
            show_placeholder();
            return;
        }
        if (!render(date, *channel_, period_, actions_[dont_round]->isChecked())) return;
        if (reopen_if_changed()) {
            show_placeholder();
            return;
        }
        QString html = QString::fromUtf8(html_text_.data(), static_cast<int>(html_text_.size()));
        // Only the shown copy gets the prefix; html_text_ keeps the relative links for export.
        // link_clicked takes the prefix off again.
        html.replace(QLatin1String("href=\""), QStringLiteral("href=\"") + link_prefix);
        browser_->setHtml(html);
        update_actions();
        clear_failure();
    } catch (const sqlitepp::exception& e) {
        // This handler stands before the one for std::exception, which would otherwise take
        // database errors as well and drop the channel.
        if (reopen_if_changed())
            show_placeholder();
        else
            show_unread_page(e);
    } catch (const std::exception& e) {
        show_placeholder();
        if (reopen_if_changed()) return;
        show_critical(this, tr("An error occurred"), QString::fromUtf8(e.what()));
        update_actions();
    }
}

void stat_editor::show_unread_page(const std::exception& e) {
    // Nothing of the page, nor of the page shown before, is left to export or
    // print; the channel stays, so that the user can move to another date.
    xml_text_.clear();
    html_text_.clear();
    // The sentence is escaped after its arguments are in, so a '<' in the reason shows as text
    // instead of starting a tag.
    browser_->setHtml(
        QStringLiteral("<html><head><title>%1</title></head><body><p>%2</p></body></html>")
            .arg(tr("Statistics"),
                 tr("The statistics page for %1 was not read: %2")
                     .arg(date_edit_->text(), read_failure_reason(e))
                     .toHtmlEscaped()));
    update_actions();
    const QString sentence = tr("Cannot read the statistics of the device \"%1\" from the database %2: %3");
    report_failure(current_device() ? read_failure_text(sentence, *current_device(), e) : read_failure_reason(e));
}

// channel_ is cleared first because update_actions reads it to disable the navigation. The
// channel's memory is left alone, so showing the channel again brings back its page.
void stat_editor::show_placeholder() {
    channel_ = nullptr;
    xml_text_.clear();
    // The last page's HTML goes too: nothing exports or prints another page.
    html_text_.clear();
    browser_->setHtml(
        QStringLiteral("<html><head><title>%1</title></head><body><div style=\"width: 100%; height: 100%; "
                       "text-align:center; vertical-align: middle;\">%2</div></body></html>")
            .arg(tr("Statistics"), tr("Select channel to view staticsic")));
    update_actions();
    clear_failure();
}

void stat_editor::update_actions() {
    const channel_memory* m = channel_ ? memory_of(channel_) : nullptr;
    actions_[backward]->setEnabled(m && !m->back.empty());
    actions_[forward]->setEnabled(m && !m->ahead.empty());
    const bool on = channel_ != nullptr;
    date_edit_->setEnabled(on);
    for (action_id a : {day, month, year, previous_date, next_date}) actions_[a]->setEnabled(on);
    // Needed when the period came from a link or the history rather than from a button; setChecked
    // does not emit triggered, so choose_period is not run.
    for (const period_row& r : period_rows) actions_[r.action]->setChecked(r.period == period_);
}
