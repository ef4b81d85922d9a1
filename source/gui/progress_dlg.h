#pragma once
// The desktop program's progress reporter: a modal box with the stage and
// status texts, a gauge, a remaining-time estimate and an "Interrupt" button.
// Every progress call keeps the window responsive; once "Interrupt" was
// pressed every later call throws unit::interrupt_exception.

#include <QDialog>

#include <boost/accumulators/accumulators.hpp>
#include <boost/accumulators/statistics/rolling_mean.hpp>
#include <boost/accumulators/statistics/stats.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/timestamp.h"
#include "core/hooks.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The progress shown on the parent window's taskbar button. The desktops we
// run on have no common interface for it, so the program's own does nothing.
class taskbar_progress {
public:
    enum state { no_progress = 0, indeterminate = 1, normal = 2 };
    virtual ~taskbar_progress() = default;
    virtual void set_state(QWidget* window, state s) = 0;
    virtual void set_value(QWidget* window, unsigned position, unsigned total) = 0;
};

class null_taskbar_progress : public taskbar_progress {
public:
    void set_state(QWidget*, state) override {}
    void set_value(QWidget*, unsigned, unsigned) override {}
};

// "Осталось времени: ..." for a positive number of seconds, else empty.
QString remained_time_text(std::int64_t seconds);

class progress_dlg : public QDialog, public process_hook {
    Q_OBJECT
public:
    using clock = std::function<timestamp()>;

    // A parent is required: the taskbar progress is shown on its window.
    // Without a taskbar the progress shows in the box only.
    explicit progress_dlg(QWidget* parent, std::unique_ptr<taskbar_progress> taskbar =
                                               std::make_unique<null_taskbar_progress>(),
                          clock now = &timestamp::now);
    ~progress_dlg() override;

    void start() override;
    bool cancelled() override;
    void stage(const std::string& utf8) override;
    void status(const std::string& utf8) override;
    void set_total(unsigned n) override;
    void advance(unsigned n) override;
    // A step that lasts over a second turns the gauge busy, without an
    // estimate, until the next step or phase. The estimate then starts
    // afresh from there: what came before the busy step says nothing of
    // what follows it.
    bool working() override;
    // The gauge busy with the step's text, "Interrupt" disabled until the
    // next step or phase; a press made before still throws here.
    bool unstoppable_step(const std::string& utf8) override;
    // The gauge busy with the step's text, "Interrupt" offered.
    bool busy_step(const std::string& utf8) override;
    bool serves_window() const override { return true; }

    // Throws unit::interrupt_exception once "Interrupt" was pressed.
    void check_interrupt() const;
    unsigned position() const { return position_; }
    unsigned total() const { return total_; }
    bool busy() const { return busy_; }
    bool interrupted() const { return interrupt_ != 0; }

public slots:
    void set_interrupt();
    // The once-a-second estimate; it never throws. A step that has not
    // moved since the previous tick, a second or more before, turns the
    // gauge busy as working() does (unless the steps so far took over half
    // as long each): the work need not say that it goes on.
    void on_measure_remained_time();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build_form();
    // The gauge at the position of the total, no longer busy; a stop offered.
    void show_count();
    // Forgets the rate measured so far: it is measured again from here.
    void restart_estimate();
    // The gauge busy, without an estimate, until the next step or phase.
    void show_busy();
    // A busy step with its text, "Interrupt" offered or not.
    bool show_step(const std::string& utf8, bool stoppable);

    QLabel* phase_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* stage_ = nullptr;
    QLabel* time_remained_ = nullptr;
    QPushButton* interrupt_button_ = nullptr;
    QTimer* timer_ = nullptr;

    std::unique_ptr<taskbar_progress> taskbar_;
    std::int32_t interrupt_ = 0;
    std::uint32_t position_ = 0;
    std::uint32_t total_ = 0;
    clock now_;
    timestamp start_time_;
    // The position at start_time_, from which the rate is measured.
    std::uint32_t start_position_ = 0;
    timestamp last_move_;  // of the last step or phase
    bool busy_ = false;
    // Restarted and not measured yet: no estimate is shown.
    bool restarted_ = false;
    // The rate holds a sample since the last restart.
    bool measured_ = false;
    // Steps and phases shown so far, and how many the last tick saw, when.
    std::uint64_t moves_ = 0;
    std::uint64_t tick_moves_ = 0;
    std::optional<timestamp> tick_time_;
    boost::accumulators::accumulator_set<double, boost::accumulators::stats<boost::accumulators::tag::rolling_mean>>
        rate_;
};
