#pragma once
// The text filter of the event log view over a device's packed rows: which
// rows a regular expression finds in any of the columns as the table shows
// them (the number, the date in ISO form, the time, the text), case aside.
// The answer is a flag per row, in the rows' own order, so that it holds
// whatever order the table shows them in. A large list is filtered on a
// thread of its own while the window goes on: the rows are shared and never
// change, so the thread reads them as they are; it uses nothing of Qt's but
// its own QString and QRegExp, which are reentrant.

#include <QRegExp>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "gui/event_rows.h"

// The expression of a filter text as the view applies it.
QRegExp events_filter_expression(const QString& text);

// The text filter worked out for one list of rows.
struct row_filter {
    // The rows it holds for.
    std::shared_ptr<const event_rows> rows;
    QString text;
    // Per row (an index into the rows): the filter passes it. Empty for an
    // empty text, which passes every row.
    std::vector<bool> passes;

    bool passes_row(std::size_t i) const { return passes.empty() || passes[i]; }
};

// The filter of the text over the rows. A stop flag set meanwhile ends it
// early with a part of the answer; `done` counts the rows looked at.
row_filter filter_rows(std::shared_ptr<const event_rows> rows, const QString& text,
                       const std::atomic<bool>* stop = nullptr, std::atomic<std::size_t>* done = nullptr);

// One filter worked out on a thread of its own. Stopping ends it within a
// few thousand rows; it never leaves the thread running past the object.
class events_filtering {
public:
    // Where the thread calls the test hook.
    enum class point {
        started,   // before the first row
        filtered,  // every row looked at; the result is not yet handed over
    };
    // For the tests: called on the filtering thread at those points; it may
    // hold the thread there (until stopping(), say).
    static std::function<void(const events_filtering&, point)> test_hook;

    events_filtering(std::shared_ptr<const event_rows> rows, const QString& text);
    ~events_filtering();
    events_filtering(const events_filtering&) = delete;
    events_filtering& operator=(const events_filtering&) = delete;

    const QString& text() const { return text_; }
    void stop() { stop_ = true; }
    bool stopping() const { return stop_.load(); }
    std::size_t done() const { return done_.load(); }
    std::size_t total() const { return rows_->size(); }
    bool ended() const { return ended_.load(); }

    // Waits for the thread; the filter, once (nothing when stopped).
    std::shared_ptr<const row_filter> finish();

private:
    void run();

    const std::shared_ptr<const event_rows> rows_;
    const QString text_;
    std::atomic<bool> stop_{false}, ended_{false};
    std::atomic<std::size_t> done_{0};
    std::shared_ptr<const row_filter> result_;
    std::thread thread_;
};
