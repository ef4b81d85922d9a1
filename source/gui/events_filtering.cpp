#include "gui/events_filtering.h"

#include "gui/events_model.h"

std::function<void(const events_filtering&, events_filtering::point)> events_filtering::test_hook;

QRegExp events_filter_expression(const QString& text) { return QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp); }

row_filter filter_rows(std::shared_ptr<const event_rows> rows, const QString& text, const std::atomic<bool>* stop,
                       std::atomic<std::size_t>* done) {
    row_filter f;
    f.rows = std::move(rows);
    f.text = text;
    // An empty expression matches every text.
    if (text.isEmpty()) return f;
    // This thread's own expression: one is never matched on two threads.
    const QRegExp re = events_filter_expression(text);
    const event_rows& r = *f.rows;
    const std::size_t n = r.size();
    f.passes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 0xFFF) == 0 && i != 0) {
            if (done) done->store(i, std::memory_order_relaxed);
            if (stop && stop->load(std::memory_order_relaxed)) return f;
        }
        f.passes[i] = row_matches(r, i, re);
    }
    if (done) done->store(n);
    return f;
}

events_filtering::events_filtering(std::shared_ptr<const event_rows> rows, const QString& text)
    : rows_(std::move(rows)), text_(text) {
    thread_ = std::thread([this] { run(); });
}

events_filtering::~events_filtering() {
    stop();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const row_filter> events_filtering::finish() {
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
}

void events_filtering::run() {
    try {
        if (test_hook) test_hook(*this, point::started);
        if (!stop_) {
            auto f = std::make_shared<row_filter>(filter_rows(rows_, text_, &stop_, &done_));
            if (!stop_ && test_hook) test_hook(*this, point::filtered);
            // A stopped filter gives nothing: a part of it is no answer.
            if (!stop_) result_ = std::move(f);
        }
    } catch (...) {
        // No room for the flags: no answer, and the window works it out itself.
        result_.reset();
    }
    ended_ = true;
}
