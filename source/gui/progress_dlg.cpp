#include "gui/progress_dlg.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "core/translate.h"
#include "core/unit.h"

namespace acc = boost::accumulators;

namespace {
// The estimate's rate is the mean of this many once-a-second samples.
constexpr std::size_t rate_samples = 25;
}  // namespace

QString remained_time_text(std::int64_t s) {
    if (s <= 0) return {};
    QString text = QStringLiteral("Осталось времени: ");
    if (const std::int64_t days = s / 86400) text += QString::number(days) + QStringLiteral(" д ");
    if (const std::int64_t hours = s % 86400 / 3600) text += QString::number(hours) + QStringLiteral(" ч ");
    if (const std::int64_t minutes = s % 3600 / 60) text += QString::number(minutes) + QStringLiteral(" мин ");
    if (const std::int64_t seconds = s % 60) text += QString::number(seconds) + QStringLiteral(" с");
    return text;
}

progress_dlg::progress_dlg(QWidget* parent, std::unique_ptr<taskbar_progress> taskbar, clock now)
    : QDialog(parent),
      taskbar_(std::move(taskbar)),
      now_(std::move(now)),
      start_time_(now_()),
      last_move_(start_time_),
      rate_(acc::tag::rolling_window::window_size = rate_samples) {
    build_form();
    // A caption without close, minimise or maximise buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    if (taskbar_) taskbar_->set_state(parentWidget(), taskbar_progress::indeterminate);
    phase_->clear();
    stage_->clear();
    time_remained_->clear();
    progress_->setRange(0, 0);
    progress_->setValue(0);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &progress_dlg::on_measure_remained_time);
    timer_->start(1000);
    setModal(true);
    show();
    connect(interrupt_button_, &QPushButton::clicked, this, &progress_dlg::set_interrupt);
}

progress_dlg::~progress_dlg() {
    phase_->clear();
    // Nothing remains at the total.
    time_remained_->clear();
    progress_->setValue(progress_->maximum());
    stage_->clear();
    if (taskbar_) taskbar_->set_state(parentWidget(), taskbar_progress::no_progress);
}

void progress_dlg::build_form() {
    setObjectName(QStringLiteral("progress_dlg"));
    resize(431, 160);
    setWindowTitle(tr("Data communication"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    phase_ = new QLabel(tr("Phase"), this);
    phase_->setObjectName(QStringLiteral("phase"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setValue(24);
    stage_ = new QLabel(tr("Stage"), this);
    stage_->setObjectName(QStringLiteral("stage"));
    time_remained_ = new QLabel(tr("Time"), this);
    time_remained_->setObjectName(QStringLiteral("time_remained"));
    for (QWidget* w : std::initializer_list<QWidget*>{phase_, progress_, stage_, time_remained_}) layout->addWidget(w);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    interrupt_button_ = new QPushButton(tr("Interrupt"), this);
    interrupt_button_->setObjectName(QStringLiteral("interrupt"));
    buttons->addWidget(interrupt_button_);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(buttons);
}

void progress_dlg::start() { show(); }

bool progress_dlg::cancelled() {
    check_interrupt();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return false;
}

void progress_dlg::stage(const std::string& utf8) {
    phase_->setText(QString::fromStdString(utf8));
    stage_->clear();
    cancelled();
}

void progress_dlg::status(const std::string& utf8) {
    stage_->setText(QString::fromStdString(utf8));
    cancelled();
}

void progress_dlg::set_total(unsigned n) {
    check_interrupt();
    total_ = n;
    position_ = 0;
    start_time_ = now_();
    start_position_ = 0;
    stage_->clear();
    show_count();
    cancelled();
}

void progress_dlg::advance(unsigned n) {
    // Compared as unsigned: with a total of 0 the plain sum stands.
    const std::uint32_t sum = position_ + n;
    position_ = sum < total_ - 1u ? sum : total_ - 1u;
    show_count();
    cancelled();
    if (taskbar_) {
        taskbar_->set_state(parentWidget(), taskbar_progress::normal);
        taskbar_->set_value(parentWidget(), position_, total_);
    }
}

void progress_dlg::show_count() {
    last_move_ = now_();
    ++moves_;
    if (busy_) restart_estimate();
    busy_ = false;
    interrupt_button_->setEnabled(true);
    // The gauge counts in int; totals and positions beyond it are shown at that limit.
    const int top = static_cast<int>(std::min<std::uint32_t>(total_, std::numeric_limits<int>::max()));
    if (progress_->maximum() != top) progress_->setRange(0, top);
    progress_->setValue(static_cast<int>(std::min<std::uint32_t>(position_, std::numeric_limits<int>::max())));
}

void progress_dlg::restart_estimate() {
    rate_ = decltype(rate_)(acc::tag::rolling_window::window_size = rate_samples);
    start_time_ = last_move_;
    start_position_ = position_;
    restarted_ = true;
    measured_ = false;
}

void progress_dlg::show_busy() {
    busy_ = true;
    progress_->setRange(0, 0);
    time_remained_->clear();
    if (taskbar_) taskbar_->set_state(parentWidget(), taskbar_progress::indeterminate);
}

bool progress_dlg::working() {
    // A gauge at 0 % with no estimate looks stopped; the estimate, which
    // knows nothing of the step, would only grow.
    if (!busy_ && total_ != 0 && now_() - last_move_ >= duration(0, 0, 0, 1)) show_busy();
    return cancelled();
}

bool progress_dlg::unstoppable_step(const std::string& utf8) { return show_step(utf8, false); }

bool progress_dlg::busy_step(const std::string& utf8) { return show_step(utf8, true); }

bool progress_dlg::show_step(const std::string& utf8, bool stoppable) {
    check_interrupt();
    interrupt_button_->setEnabled(stoppable);
    stage_->setText(QString::fromStdString(utf8));
    show_busy();
    return cancelled();
}

void progress_dlg::check_interrupt() const {
    if (interrupt_) throw unit::interrupt_exception(translate("progress_dlg", "Iterrupt operation"));
}

void progress_dlg::set_interrupt() { interrupt_ = 1; }

void progress_dlg::on_measure_remained_time() {
    // The tick must not throw: the interrupt reaches the operation through
    // its own next progress call.
    if (interrupt_) {
        timer_->stop();
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (interrupt_) {
        timer_->stop();
        return;
    }
    if (busy_) return;
    const timestamp now = now_();
    // A whole tick of a second or more without a step or phase: the step
    // under way is stuck at its count, and the estimate of the rest would
    // only say the last step's rate. Steps that each took that long so far
    // (a slow link) are let run to twice their time.
    const bool still = tick_time_ && moves_ == tick_moves_ && now - *tick_time_ >= duration(0, 0, 0, 1);
    tick_time_ = now;
    tick_moves_ = moves_;
    if (still && total_ != 0) {
        const double rate = measured_ ? acc::rolling_mean(rate_) : 0;
        const double still_ms = static_cast<double>((now - last_move_).ticks() / 10000);
        if (!std::isnormal(rate) || still_ms * rate >= 2) {
            show_busy();
            return;
        }
    }
    const double elapsed_ms = static_cast<double>((now - start_time_).ticks() / 10000);
    const std::uint32_t moved = position_ - start_position_;
    // After a restart, the first sample is one of a move and of time.
    if (restarted_ && (moved == 0 || elapsed_ms <= 0)) return;
    restarted_ = false;
    const double sample = static_cast<double>(moved) / elapsed_ms;
    rate_(sample);
    measured_ = true;
    double rate = acc::rolling_mean(rate_);
    if (!std::isnormal(rate)) rate = sample;
    const double remained = static_cast<double>(total_ - position_) / rate;
    // Out of the 32-bit range (or not a number) counts as the most negative value.
    std::int32_t ms = std::numeric_limits<std::int32_t>::min();
    if (std::isfinite(remained) && remained > -2147483649.0 && remained < 2147483648.0)
        ms = static_cast<std::int32_t>(remained);
    const std::int64_t seconds = duration(0, 0, 0, 0, ms).ticks() / duration::ticks_per_second;
    time_remained_->setText(remained_time_text(seconds));
}

void progress_dlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}
