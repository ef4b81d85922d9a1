/*
 * Reads a device's two stored event logs into sortable tables and filters them by text. show_unit
 * restores the device's filter settings and calls read, which fills the tables directly or starts
 * a worker that loading_timer_ polls until take_loading passes its result to show_rows. A changed
 * text goes through set_filter_text and filter_anew, which filters at once or lets a pause run out
 * before start_filtering makes a worker, polled by filtering_timer_. Both kinds of work share one
 * gauge, so each hides it only when the other doesn't need it. Printing and exporting either wait
 * in a box that keeps the event loop turning, or block until the work is done.
 */
#include "gui/views/event_log_editor.h"

#include <QAction>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "common/exception.h"
#include "core/device.h"
#include "core/event_log.h"
#include "database/database.h"
#include "database/event_store.h"
#include "gui/editor_registry.h"
#include "gui/events_filtering.h"
#include "gui/events_loading.h"
#include "gui/events_model.h"
#include "gui/unit_model.h"
#include "gui/wait_cursor.h"

namespace {

const editor_registrar registered{{0, {typeid(device)}, [](QWidget* stack) { return new event_log_editor(stack); }}};

// Copies the codes into the array. The number of elements is passed as the number of bytes, so the
// elements have to be one byte wide.
QByteArray code_bytes(const event_log::codes& codes) {
    return QByteArray(reinterpret_cast<const char*>(codes.data()), static_cast<int>(codes.size()));
}

// Enabling sorting sorts at once by whatever the header indicates, so the explicit sortByColumn
// after it is what sets the starting order. Uniform row heights let the tree measure a single row
// instead of each one, which matters for long logs and holds only while all rows are equally high.
void setup_table(QTreeView* view, events_proxy_model* proxy) {
    replace_model(view, proxy);
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

QLineEdit* make_filter_field(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setClearButtonEnabled(true);
    field->setPlaceholderText(event_log_editor::tr("### Filter events ###"));
    return field;
}

events_loading::sorting sorting_of(const events_model& m) {
    return {m.sort_column(), m.sort_order() == Qt::DescendingOrder};
}

// The box in which Print and Export wait for the view, over the window with
// "Прервать", while the window goes on: until `over` (looked at now and
// then) or the box is interrupted. In between, `count` moves the view's
// gauge (false: it has nothing to show yet), and the box's follows it.
void wait_in_box(const QString& label, QWidget* parent, const QProgressBar& gauge, const std::function<bool()>& over,
                 const std::function<bool()>& count) {
    // The range 0 to 0 makes the bar a busy indicator until `count` first returns true and the
    // gauge's range is copied.
    QProgressDialog box(label, event_log_editor::tr("Interrupt"), 0, 0, parent);
    // The view's own title is its form's placeholder: the box is the program's.
    box.setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    // Blocks input to the parent's window only; timers and other events still run, so what the
    // caller waits for can end or be dropped meanwhile.
    box.setWindowModality(Qt::WindowModal);
    box.setWindowFlags(box.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    box.setMinimumDuration(0);
    // Without these two settings the box would reset and hide itself as soon as the value reached
    // the maximum, which can happen before `over` is true.
    box.setAutoReset(false);
    box.setAutoClose(false);
    QEventLoop loop;
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        // `over` has to be asked before `count`: when a read is dropped during the wait, `over`
        // sees the null loading_, while `count` would dereference it.
        if (over() || box.wasCanceled()) return loop.quit();
        if (!count()) return;
        box.setMaximum(gauge.maximum());
        // On a modal box setValue processes pending events, so other handlers may run inside this
        // call. It comes last, and nothing after it relies on the state before.
        box.setValue(gauge.value());
    });
    // Leaves the loop at once on an interruption instead of at the next look, up to 50 ms later.
    QObject::connect(&box, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    look.start();
    box.show();
    // Work that ended before the box was up needs no loop. The function doesn't say why it
    // returned, so callers examine their own state afterwards.
    if (!over()) loop.exec();
}

// Filters on the calling thread, which stands still until the whole list is matched.
std::shared_ptr<const row_filter> filter_now(std::shared_ptr<const event_rows> rows, const QString& text) {
    return std::make_shared<const row_filter>(filter_rows(std::move(rows), text));
}

}  // namespace

// About a twentieth of a second of reading and sorting on the window's thread.
std::size_t event_log_editor::read_at_once_up_to = 20'000;
// About a twentieth of a second of matching four columns per row.
std::size_t event_log_editor::filter_at_once_up_to = 10'000;
// Each change of the text starts the pause over: letters typed 100 ms apart in a large table lead
// to one filtering, 250 ms after the last.
int event_log_editor::filter_pause_ms = 250;

// setup_form has to come first, as it makes the views, pages and layouts that the rest fills. The
// signals are connected last, once everything their slots touch exists.
event_log_editor::event_log_editor(QWidget* parent) : QWidget(parent), view_editor(parent) {
    setup_form();

    model_ = new events_model(this);
    proxy_ = new events_proxy_model(this);
    proxy_->setSourceModel(model_);
    setup_table(events_view_, proxy_);

    system_action_ = new QAction(QIcon(), tr("System"), this);
    system_action_->setCheckable(true);
    type_menu_ = std::make_unique<QMenu>();
    // The menu doesn't take ownership of the action, which stays a child of the view.
    type_menu_->addAction(system_action_);

    filter_button_ = new QToolButton(this);
    filter_button_->setIcon(QIcon(QStringLiteral(":/images/filter_time.png")));
    filter_button_->setMenu(type_menu_.get());
    filter_button_->setPopupMode(QToolButton::InstantPopup);
    // The button's checked state only shows whether the code filter is on; show_unit and
    // filter_code_changed set it, while a press opens the menu.
    filter_button_->setCheckable(true);
    filter_button_->setToolTip(tr("Set filtering by event type"));

    filter_field_ = make_filter_field(this);
    auto* bar = new QToolBar(events_page_);
    bar->addWidget(filter_button_);
    bar->addSeparator();
    bar->addWidget(filter_field_);
    events_layout_->insertWidget(0, bar);

    system_model_ = new events_model(this);
    system_proxy_ = new events_proxy_model(this);
    system_proxy_->setSourceModel(system_model_);
    setup_table(system_view_, system_proxy_);
    system_filter_field_ = make_filter_field(system_page_);
    system_layout_->insertWidget(0, system_filter_field_);

    reason_ = new QLabel(this);
    reason_->setObjectName(QStringLiteral("reason"));
    reason_->setWordWrap(true);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reason_->hide();
    gauge_ = new QProgressBar(this);
    gauge_->setObjectName(QStringLiteral("gauge"));
    gauge_->hide();
    layout_->insertWidget(0, reason_);
    layout_->insertWidget(1, gauge_);
    loading_timer_ = new QTimer(this);
    loading_timer_->setInterval(50);
    connect(loading_timer_, &QTimer::timeout, this, &event_log_editor::look_at_loading);
    filtering_timer_ = new QTimer(this);
    filtering_timer_->setInterval(50);
    connect(filtering_timer_, &QTimer::timeout, this, &event_log_editor::look_at_filtering);
    events_filter_.model = model_;
    events_filter_.proxy = proxy_;
    system_filter_.model = system_model_;
    system_filter_.proxy = system_proxy_;
    // The pointers captured here are to members, so they stay valid as long as the view. The pause
    // timers have to exist before any rows are shown, since stop_filtering uses them without a
    // check.
    for (table_filter* f : {&events_filter_, &system_filter_}) {
        f->pause = new QTimer(this);
        f->pause->setSingleShot(true);
        connect(f->pause, &QTimer::timeout, this, [this, f] { start_filtering(*f); });
    }

    // `triggered` comes from the user's choice and not from setChecked, so show_unit can restore
    // the check mark without running the slot. The textChanged signals below also fire for
    // setText.
    connect(system_action_, &QAction::triggered, this, &event_log_editor::filter_code_changed);
    connect(filter_field_, &QLineEdit::textChanged, this, &event_log_editor::filter_text_changed);
    connect(system_filter_field_, &QLineEdit::textChanged, this, &event_log_editor::sys_filter_text_changed);
}

// Stops the workers while the timers and the gauge, which the stopping functions touch, still
// exist: QWidget's destructor deletes them as children only after this body has run.
event_log_editor::~event_log_editor() {
    stop_loading();
    stop_filtering(events_filter_);
    stop_filtering(system_filter_);
}

void event_log_editor::setup_form() {
    setObjectName(QStringLiteral("event_log_editor"));
    resize(1002, 578);
    setWindowOpacity(1);
    setWindowTitle(tr("Form"));
    layout_ = new QVBoxLayout(this);
    layout_->setObjectName(QStringLiteral("verticalLayout_2"));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabWidget"));

    // A tab page holding a table, with the object names of the form.
    auto add_page = [this](const char* page_name, const char* layout_name, const char* view_name,
                           const QString& title, QWidget*& page, QVBoxLayout*& layout, QTreeView*& view) {
        // Made without a parent; addTab below gives it to the tab widget, which then owns it.
        page = new QWidget();
        page->setObjectName(QLatin1String(page_name));
        layout = new QVBoxLayout(page);
        layout->setObjectName(QLatin1String(layout_name));
        view = new QTreeView(page);
        view->setObjectName(QLatin1String(view_name));
        layout->addWidget(view);
        tabs_->addTab(page, title);
    };
    add_page("tab", "verticalLayout_3", "events", tr("All Events"), events_page_, events_layout_, events_view_);
    add_page("tab_2", "verticalLayout", "system_events", tr("System Events"), system_page_, system_layout_,
             system_view_);

    layout_->addWidget(tabs_);
    tabs_->setCurrentIndex(1);
}

void event_log_editor::show_unit(const unit* u) {
    // No unit: the archive or the device went.
    if (!u) return clear();
    // A unit that is not a device leaves the view as it is, unlike a null one, which empties it.
    const auto* d = dynamic_cast<const device*>(u);
    if (!d) return;

    // Nothing of the device shown before stays, whatever this read gives.
    clear();
    // From here on filter_text_changed writes to this device's log, so the setText below stores
    // the log's own text back and leaves the former device's settings alone.
    shown_ = d;
    tabs_->setCurrentIndex(0);
    tabs_->setTabEnabled(1, d->has_system_event_log());

    const std::shared_ptr<event_log> log = d->get_event_log();
    const bool filter_on = log && log->type_filter_on;
    const QByteArray codes = filter_on ? code_bytes(log->type_filter_codes()) : QByteArray();
    filter_button_->setChecked(filter_on);
    system_action_->setChecked(filter_on);
    proxy_->setFilterCodes(codes, true);
    // Changing the text runs filter_text_changed, which stores it back.
    filter_field_->setText(log ? QString::fromStdString(log->text_filter) : QString());
    // Comes last because start_loading copies the filter texts into its request, so the fields
    // must already hold this device's settings.
    read();
}

void event_log_editor::read() {
    database& db = database::instance();
    if (!shown_ || !db.is_open()) return;
    try {
        const std::int64_t id = shown_->id;
        // One above the threshold is enough to tell a larger log: with a threshold of 20'000, a
        // count cut off at 20'001 still makes the test below true.
        const std::size_t limit = read_at_once_up_to + 1;
        const std::size_t events = database::event_cursor::count(db.session(), id, false, limit) +
                                   database::event_cursor::count(db.session(), id, true, limit);
        if (events > read_at_once_up_to) {
            try {
                start_loading();
                return;
            } catch (const std::system_error&) {
                // No thread to be had: read here.
            }
        }
        // As the database gives them, through the window's connection as it is set.
        const event_list all = db.read_events(*shown_, false);
        // Both logs are read before either is shown, so a failure in the second doesn't leave the
        // first on screen alone.
        const event_list system = db.read_events(*shown_, true);
        show_rows(events_filter_, std::make_shared<const event_rows>(all));
        show_rows(system_filter_, std::make_shared<const event_rows>(system));
    } catch (...) {
        show_failure(std::current_exception());
    }
}

// Hands the worker the sort orders and filter texts as they are now, so its result can arrive
// sorted and filtered. A text changed during the read is caught by the filter_anew at the end of
// show_rows.
void event_log_editor::start_loading() {
    events_loading::request r;
    r.device_id = shown_->id;
    r.subsecond = shown_->has_event_codes();
    r.events = sorting_of(*model_);
    r.system_events = sorting_of(*system_model_);
    r.events_filter = events_filter_.text;
    r.system_events_filter = system_filter_.text;
    // Made before the label, gauge and timer are touched: if no thread can be had, the exception
    // leaves nothing to undo and read goes on by itself.
    loading_ = std::make_unique<events_loading>(r);
    reason_->setText(tr("Reading the events of the device \"%1\"...").arg(QString::fromStdWString(shown_->name())));
    reason_->show();
    gauge_->setRange(0, 0);
    gauge_->show();
    loading_timer_->start();
}

void event_log_editor::stop_loading() {
    // Without a read going on the label stays untouched, so the text of an earlier failure isn't
    // hidden here.
    if (!loading_) return;
    // Ends within a few dozen milliseconds.
    loading_.reset();
    loading_timer_->stop();
    gauge_->hide();
    reason_->hide();
}

bool event_log_editor::take_loading() {
    // loading_ must be set. It is emptied before the rows are shown, because filter_anew does
    // nothing while loading_ is set and a text typed during the read would stay unapplied.
    const std::unique_ptr<events_loading> loading = std::move(loading_);
    loading_timer_->stop();
    gauge_->hide();
    reason_->hide();
    // Blocks until the worker is done; when look_at_loading calls, it has already ended.
    events_loading::result r = loading->finish();
    // What was read from a file that changed while it was read without locks
    // is none of its contents, and a failure of that reading was the
    // change's: the window opens the file anew.
    if (reopen_if_changed()) return false;
    if (r.failure) {
        show_failure(r.failure);
    } else {
        for (auto [f, log] : {std::pair{&events_filter_, &r.events}, std::pair{&system_filter_, &r.system_events}})
            show_rows(*f, std::move(log->rows), std::move(log->order), log->sorted.column, log->sorted.descending,
                      std::move(log->filter));
    }
    return true;
}

void event_log_editor::look_at_loading() {
    if (!loading_) return;
    if (loading_->ended()) {
        take_loading();
        return;
    }
    show_read_count();
}

bool event_log_editor::show_read_count() {
    const auto total = static_cast<int>(std::min<std::size_t>(loading_->total(), INT_MAX));
    // Zero means the total isn't known yet, and the gauge stays a busy indicator.
    if (total == 0) return false;
    gauge_->setRange(0, total);
    // A progress bar ignores values outside its range, so a count above the total is cut to it:
    // 50'010 of 50'000 shows as 50'000.
    gauge_->setValue(static_cast<int>(std::min<std::size_t>(loading_->read_count(), static_cast<std::size_t>(total))));
    return true;
}

// Needs shown_ to be set, as the sentence names the device. The tables are emptied before the text
// is built, so no rows stand beside the reason.
void event_log_editor::show_failure(std::exception_ptr e) {
    stop_loading();
    show_rows(events_filter_, nullptr);
    show_rows(system_filter_, nullptr);
    const QString sentence = tr("Cannot read the events of the device \"%1\" from the database %2: %3");
    QString text;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        text = read_failure_text(sentence, *shown_, x);
    } catch (...) {
        text = read_failure_text(sentence, *shown_, std::runtime_error("unknown exception"));
    }
    reason_->setText(text);
    reason_->show();
    report_failure(text);
}

void event_log_editor::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimized window is still there to show.
    if (event->spontaneous()) return;
    // Filtered again when shown.
    stop_filtering(events_filter_);
    stop_filtering(system_filter_);
    if (!loading_) return;
    stop_loading();
    // Set only when a read was cut short, so a view hidden with its rows complete keeps them and
    // doesn't go to the database again.
    read_when_shown_ = true;
}

void event_log_editor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (read_when_shown_) {
        read_when_shown_ = false;
        // Reading comes before the filters: if it starts a worker, the calls below return at once,
        // and the filters are applied when the rows arrive.
        read();
    }
    filter_anew(events_filter_);
    filter_anew(system_filter_);
}

void event_log_editor::remove_unit(const unit* below, bool /*recursive*/) {
    if (!shown_) return;
    if (below) {
        // Climbs from the shown device to the root and clears the view when `below` is the device
        // itself or one of its ancestors. A null `below` clears it whatever is shown.
        const unit* u = shown_;
        while (u && u != below) u = u->parent;
        if (!u) return;
    }
    clear();
}

void event_log_editor::clear() {
    stop_loading();
    read_when_shown_ = false;
    shown_ = nullptr;
    // stop_loading leaves the label alone when no read is going on, so a failure's text has to be
    // hidden here.
    reason_->hide();
    show_rows(events_filter_, nullptr);
    show_rows(system_filter_, nullptr);
}

// The choice is stored in the device's log, where show_unit finds it again. Without a device or
// log nothing is stored and the proxy gets an empty set of codes.
void event_log_editor::filter_code_changed(bool checked) {
    QByteArray codes;
    if (const std::shared_ptr<event_log> log = shown_ ? shown_->get_event_log() : nullptr) {
        log->type_filter_on = checked;
        if (checked) codes = code_bytes(log->type_filter_codes());
    }
    proxy_->setFilterCodes(codes, true);
    filter_button_->setChecked(checked);
}

void event_log_editor::filter_text_changed(const QString& text) {
    // UTF-8 here matches the fromStdString in show_unit, so the text comes back unchanged.
    if (const std::shared_ptr<event_log> log = shown_ ? shown_->get_event_log() : nullptr)
        log->text_filter = text.toUtf8().toStdString();
    set_filter_text(events_filter_, text);
}

// This text is kept in the view and not in the device's log, so it carries over from one device to
// the next.
void event_log_editor::sys_filter_text_changed(const QString& text) { set_filter_text(system_filter_, text); }

void event_log_editor::show_rows(table_filter& f, std::shared_ptr<const event_rows> rows,
                                 std::vector<std::int32_t> order, int sorted_column, bool descending,
                                 std::shared_ptr<const row_filter> filter) {
    // A filter still running works on the former rows, so its answer would not fit the new ones.
    stop_filtering(f);
    if (!rows) rows = std::make_shared<const event_rows>();
    // Rows read here are few: filtered here too.
    if (!filter || filter->rows != rows) filter = filter_now(rows, f.text);
    // The proxy maps the new rows through their own filter.
    f.proxy->set_row_filter(filter, false);
    // `rows` is moved only here, since the filter above is compared with it and may be made from
    // it.
    f.model->set_rows(std::move(rows), std::move(order), sorted_column,
                      descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // A text typed while they were read.
    filter_anew(f);
}

void event_log_editor::set_filter_text(table_filter& f, const QString& text) {
    f.text = text;
    // Has to come before filter_anew, which returns early while a pause or a filter for the former
    // text is active.
    stop_filtering(f);
    filter_anew(f);
}

void event_log_editor::filter_anew(table_filter& f) {
    // A read going on filters its rows by the text when it began; taken,
    // they are filtered anew if it changed since.
    if (loading_ || f.running || f.pause->isActive() || filter_applied(f)) return;
    // An empty text is applied at once at any size; otherwise 10'000 rows are filtered here and
    // 10'001 wait for the pause.
    if (f.text.isEmpty() || f.model->rows().size() <= filter_at_once_up_to) {
        f.proxy->set_row_filter(filter_now(f.model->shared_rows(), f.text));
        return;
    }
    f.pause->start(filter_pause_ms);
}

// Rows are compared by identity, not content: a freshly read list with equal events still counts
// as unfiltered.
bool event_log_editor::filter_applied(const table_filter& f) {
    const std::shared_ptr<const row_filter>& applied = f.proxy->current_row_filter();
    return applied && applied->rows == f.model->shared_rows() && applied->text == f.text;
}

void event_log_editor::start_filtering(table_filter& f) {
    // apply_filter_texts calls this before the pause has run out; left active, the timer would
    // fire a second time.
    f.pause->stop();
    // During a read the text is left alone, as show_rows compares it with the applied filter when
    // the new rows arrive.
    if (f.running || loading_) return;
    try {
        f.running = std::make_unique<events_filtering>(f.model->shared_rows(), f.text);
    } catch (const std::system_error&) {
        // No thread to be had: filtered here.
        f.proxy->set_row_filter(filter_now(f.model->shared_rows(), f.text));
        return;
    }
    gauge_->setRange(0, 0);
    gauge_->show();
    filtering_timer_->start();
}

void event_log_editor::stop_filtering(table_filter& f) {
    f.pause->stop();
    if (!f.running) return;
    // Ends within a few thousand rows.
    f.running.reset();
    // wait_for_filtering compares this number before and after its box to learn that a filter was
    // dropped. A pause that is merely cancelled doesn't count.
    ++filters_stopped_;
    // The timer and gauge serve both tables, so they go on while the other filter runs, and the
    // gauge also stays for a read.
    if (!filter_running()) {
        filtering_timer_->stop();
        if (!loading_) gauge_->hide();
    }
}

void event_log_editor::take_filtering(table_filter& f) {
    // Emptying f.running first makes filter_running stop counting this job. The timer and gauge
    // are left to look_at_filtering, which runs this itself or is called after it.
    const std::unique_ptr<events_filtering> job = std::move(f.running);
    std::shared_ptr<const row_filter> filter = job->finish();
    // The thread had no room for it.
    if (!filter) filter = filter_now(f.model->shared_rows(), job->text());
    f.proxy->set_row_filter(std::move(filter));
}

bool event_log_editor::filter_running() const { return events_filter_.running || system_filter_.running; }

bool event_log_editor::filtering() const {
    return filter_running() || events_filter_.pause->isActive() || system_filter_.pause->isActive();
}

void event_log_editor::apply_filter_texts() {
    for (table_filter* f : {&events_filter_, &system_filter_})
        if (f->pause->isActive()) start_filtering(*f);
}

void event_log_editor::look_at_filtering() {
    // Ended filters are taken before the count is shown, so the gauge covers only those still
    // running. When none is left, the timer stops itself.
    for (table_filter* f : {&events_filter_, &system_filter_})
        if (f->running && f->running->ended()) take_filtering(*f);
    if (show_filter_count()) return;
    filtering_timer_->stop();
    if (!loading_) gauge_->hide();
}

bool event_log_editor::show_filter_count() {
    std::size_t done = 0, total = 0;
    for (const table_filter* f : {&events_filter_, &system_filter_}) {
        if (!f->running) continue;
        done += f->running->done();
        total += f->running->total();
    }
    // Avoids a division by zero below, while still telling whether a filter is running.
    if (total == 0) return filter_running();
    // Both tables share one scale of a thousand, which fits an int whatever the row counts: 5'000
    // of 20'000 and 3'000 of 12'000 rows done give 8'000 * 1000 / 32'000 = 250.
    const auto scale = [total](std::size_t n) { return static_cast<int>(n * 1000 / total); };
    gauge_->setRange(0, 1000);
    gauge_->setValue(scale(std::min(done, total)));
    return true;
}

// Blocks the window until both texts are applied; wait_for_filtering is the way that keeps it
// responsive.
void event_log_editor::finish_filtering() {
    for (table_filter* f : {&events_filter_, &system_filter_}) {
        if (f->running) {
            take_filtering(*f);
            continue;
        }
        // A text waiting for a pause in typing: the caller waits anyway.
        f->pause->stop();
        if (!loading_ && !filter_applied(*f)) f->proxy->set_row_filter(filter_now(f->model->shared_rows(), f->text));
    }
    // With no filter left running, this stops the timer and hides the gauge unless a read needs
    // it.
    look_at_filtering();
}

bool event_log_editor::wait_for_filtering(QWidget* parent) {
    apply_filter_texts();
    if (!filter_running()) return true;
    // Taken after the filters have started, so any later difference means that one of them was
    // stopped during the wait.
    const unsigned stopped = filters_stopped_;
    // The box takes the rows when the filters end, not the view's own look.
    filtering_timer_->stop();
    const auto ended = [this] {
        for (const table_filter* f : {&events_filter_, &system_filter_})
            if (f->running && !f->running->ended()) return false;
        return true;
    };
    wait_in_box(QString(), parent, *gauge_, [&] { return ended() || filters_stopped_ != stopped; },
                [this] { return show_filter_count(); });
    // Another text, other rows or the view closed meanwhile.
    if (filters_stopped_ != stopped) return false;
    // Interrupted: the filters go on, so the view's own timer has to resume or their results would
    // never be taken.
    if (!ended()) {
        filtering_timer_->start();
        return false;
    }
    look_at_filtering();
    return true;
}

bool event_log_editor::wait_for_loading(QWidget* parent) {
    // The read comes first because showing its rows may leave a changed text waiting for a pause,
    // which wait_for_filtering then applies.
    if (loading_ && !wait_for_reading(parent)) return false;
    return wait_for_filtering(parent);
}

bool event_log_editor::wait_for_reading(QWidget* parent) {
    // The box takes the rows when the read ends, not the view's own look.
    loading_timer_->stop();
    // The archive may close meanwhile (a signal), and the read with it.
    wait_in_box(reason_->text(), parent, *gauge_, [this] { return !loading_ || loading_->ended(); },
                [this] { return show_read_count(); });
    // The read was dropped during the wait, for instance by clear or by hiding the view, so there
    // is nothing to take.
    if (!loading_) return false;
    if (!loading_->ended()) {
        loading_timer_->start();
        return false;
    }
    // Nothing to give of a file that changed meanwhile: said, not printed.
    if (!take_loading()) database::instance().require_unchanged();
    // Also reached when the read failed: take_loading has then reported it and left the tables
    // empty.
    return true;
}

printed_events event_log_editor::printed_rows() const {
    const bool all = tabs_->currentIndex() == 0;
    const events_model* model = all ? model_ : system_model_;
    const events_proxy_model* proxy = all ? proxy_ : system_proxy_;
    printed_events printed;
    printed.rows = model->shared_rows();
    const int rows = proxy->rowCount();
    printed.order.reserve(static_cast<std::size_t>(rows));
    // Unfiltered, the proxy keeps the model's rows in the model's order.
    const bool every = rows == model->rowCount();
    for (int row = 0; row < rows; ++row) {
        // With 5 rows in both proxy and model, screen row 3 is simply source row 3; with 2 of 5
        // shown, each row is looked up in the proxy.
        const int source = every ? row : proxy->mapToSource(proxy->index(row, 0)).row();
        if (source >= 0 && source < model->rowCount())
            printed.order.push_back(static_cast<std::int32_t>(model->event_index(source)));
    }
    return printed;
}

event_list event_log_editor::visible_events() {
    if (loading_) {
        // take_loading blocks here until the read ends, unlike wait_for_loading, which keeps the
        // window going.
        wait_cursor busy;
        // Nothing to give of a file that changed meanwhile: said, not written.
        if (!take_loading()) database::instance().require_unchanged();
    }
    finish_filtering();
    const bool all = tabs_->currentIndex() == 0;
    const events_model* model = all ? model_ : system_model_;
    const events_proxy_model* proxy = all ? proxy_ : system_proxy_;
    event_list list;
    // Walks the proxy's rows, so the copied events come in screen order and without the filtered
    // ones.
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (source.isValid() && source.row() < model->rowCount()) list.push_back(model->event_at(source.row()));
    }
    list.subsecond = model->subsecond();
    return list;
}
