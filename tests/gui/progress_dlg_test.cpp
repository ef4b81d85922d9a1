// The progress dialog driven by direct progress calls: the gauge, the
// interrupt, Escape, the taskbar calls and the remaining-time estimate
// with an injected clock.
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "core/unit.h"
#include "gui/progress_dlg.h"
#include "harness/gui_test.h"

namespace {

struct taskbar_call {
    int state;  // -1 for a value call
    unsigned position, total;
    bool operator==(const taskbar_call&) const = default;
};

class recording_taskbar : public taskbar_progress {
public:
    explicit recording_taskbar(std::vector<taskbar_call>& calls) : calls_(calls) {}
    void set_state(QWidget*, state s) override { calls_.push_back({s, 0, 0}); }
    void set_value(QWidget*, unsigned position, unsigned total) override { calls_.push_back({-1, position, total}); }

private:
    std::vector<taskbar_call>& calls_;
};

// A clock the test moves by hand.
struct manual_clock {
    timestamp now{timestamp(2024, 3, 1, 12)};
    void add_ms(std::int64_t ms) { now += duration(ms * 10000); }
};

QString label(const progress_dlg& d, const char* name) { return d.findChild<QLabel*>(QString::fromLatin1(name))->text(); }

}  // namespace

Q_DECLARE_METATYPE(std::vector<unsigned>)

class progress_dlg_test : public QObject {
    Q_OBJECT
private slots:
    void init() { clock = std::make_shared<manual_clock>(); }

    void the_box_as_built() {
        QMainWindow parent;
        progress_dlg d(&parent);
        QCOMPARE(d.windowTitle(), QStringLiteral("Обмен с контроллером"));
        QCOMPARE(static_cast<int>(d.windowFlags()), 33558529);
        QVERIFY(d.isVisible());
        QVERIFY(d.isModal());
        QCOMPARE(d.findChild<QPushButton*>(QStringLiteral("interrupt"))->text(), QStringLiteral("Прервать"));
        for (const char* name : {"phase", "stage", "time_remained"}) QVERIFY(label(d, name).isEmpty());
        auto* gauge = d.findChild<QProgressBar*>(QStringLiteral("progress"));
        QCOMPARE(gauge->maximum(), 0);
        QVERIFY(d.findChild<QTimer*>()->isActive());
        QCOMPARE(d.findChild<QTimer*>()->interval(), 1000);

        d.stage("Чтение трендов");
        QCOMPARE(label(d, "phase"), QStringLiteral("Чтение трендов"));
        d.status("Тренд 1");
        QCOMPARE(label(d, "stage"), QStringLiteral("Тренд 1"));
        d.stage("Чтение событий");
        QVERIFY(label(d, "stage").isEmpty());
        d.set_total(5);
        QCOMPARE(gauge->maximum(), 5);
        d.status("x");
        d.set_total(7);
        QVERIFY(label(d, "stage").isEmpty());
    }

    void advance_data() {
        QTest::addColumn<unsigned>("total");
        QTest::addColumn<std::vector<unsigned>>("steps");
        QTest::addColumn<std::vector<unsigned>>("positions");
        QTest::newRow("within") << 10u << std::vector<unsigned>{2, 3} << std::vector<unsigned>{2, 5};
        QTest::newRow("overshoot stops at total - 1") << 10u << std::vector<unsigned>{4, 4, 4, 1}
                                                      << std::vector<unsigned>{4, 8, 9, 9};
        QTest::newRow("one step past the end") << 3u << std::vector<unsigned>{3} << std::vector<unsigned>{2};
        QTest::newRow("total 0 keeps the plain sum") << 0u << std::vector<unsigned>{3, 4}
                                                     << std::vector<unsigned>{3, 7};
    }
    void advance() {
        QFETCH(unsigned, total);
        QFETCH(std::vector<unsigned>, steps);
        QFETCH(std::vector<unsigned>, positions);
        QMainWindow parent;
        std::vector<taskbar_call> calls;
        {
            progress_dlg d(&parent, std::make_unique<recording_taskbar>(calls));
            d.set_total(total);
            auto* gauge = d.findChild<QProgressBar*>(QStringLiteral("progress"));
            for (std::size_t i = 0; i < steps.size(); ++i) {
                d.advance(steps[i]);
                QCOMPARE(d.position(), positions[i]);
                if (total) QCOMPARE(gauge->value(), static_cast<int>(positions[i]));
                QCOMPARE(calls.back(), (taskbar_call{-1, positions[i], total}));
                QCOMPARE(calls[calls.size() - 2], (taskbar_call{taskbar_progress::normal, 0, 0}));
            }
            if (total) QVERIFY(gauge->value() < gauge->maximum());
        }
        QCOMPARE(calls.front(), (taskbar_call{taskbar_progress::indeterminate, 0, 0}));
        QCOMPARE(calls.back(), (taskbar_call{taskbar_progress::no_progress, 0, 0}));
    }

    void set_total_starts_afresh() {
        QMainWindow parent;
        progress_dlg d(&parent, nullptr, [c = clock] { return c->now; });
        d.set_total(10);
        d.advance(5);
        clock->add_ms(5000);
        d.set_total(4);
        QCOMPARE(d.position(), 0u);
        QCOMPARE(d.total(), 4u);
        // The start time moved too: 1 of 4 after 1 s means 3 s left, not 7.
        d.advance(1);
        clock->add_ms(1000);
        d.on_measure_remained_time();
        QCOMPARE(label(d, "time_remained"), QStringLiteral("Осталось времени: 3 с"));
    }

    // The work reports that it goes on within a step: after a second
    // without a step the gauge is busy and the estimate gone, until the
    // next step or phase shows the count again.
    void busy_within_a_long_step_data() {
        QTest::addColumn<qint64>("quiet_ms");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("ended_by");  // advance, set_total
        QTest::newRow("at once") << qint64{0} << false << "advance";
        QTest::newRow("just under a second") << qint64{999} << false << "advance";
        QTest::newRow("a second") << qint64{1000} << true << "advance";
        QTest::newRow("15 s, next step") << qint64{15000} << true << "advance";
        QTest::newRow("15 s, next phase") << qint64{15000} << true << "set_total";
    }
    void busy_within_a_long_step() {
        QFETCH(qint64, quiet_ms);
        QFETCH(bool, busy);
        QFETCH(QString, ended_by);
        QMainWindow parent;
        progress_dlg d(&parent, nullptr, [c = clock] { return c->now; });
        auto* gauge = d.findChild<QProgressBar*>(QStringLiteral("progress"));
        d.set_total(5);
        clock->add_ms(1000);
        d.advance(1);
        d.on_measure_remained_time();
        QCOMPARE(label(d, "time_remained"), QStringLiteral("Осталось времени: 4 с"));
        clock->add_ms(quiet_ms);
        QVERIFY(!d.working());
        QCOMPARE(d.busy(), busy);
        QCOMPARE(gauge->maximum(), busy ? 0 : 5);
        d.on_measure_remained_time();
        QCOMPARE(label(d, "time_remained").isEmpty(), busy);
        if (ended_by == "advance") {
            d.advance(1);
            QCOMPARE(gauge->maximum(), 5);
            QCOMPARE(gauge->value(), 2);
        } else {
            d.set_total(3);
            QCOMPARE(gauge->maximum(), 3);
            QCOMPARE(gauge->value(), 0);
        }
        QVERIFY(!d.busy());
        QVERIFY(!d.working());
        QVERIFY(!d.busy());
    }

    // Ten steps of one a second, one long step, then steps a hundred times
    // as fast. A step that turned the gauge busy restarts the estimate:
    // none is shown until the position moves again, then only what came
    // after it counts. A shorter step leaves the rate's samples as they are.
    void the_estimate_after_a_long_step_data() {
        QTest::addColumn<qint64>("step_ms");
        QTest::addColumn<QString>("ended_by");  // advance, set_total
        QTest::addColumn<QString>("at_once");   // the estimate as the step ends
        QTest::addColumn<QString>("moved");     // a second later, 100 steps on
        // 10 samples of 1 per 1000 ms, then 11 in 10900 and in 11400 ms, 111
        // in 11900 ms: their mean leaves 889 for 542 s.
        QTest::newRow("0.9 s, not busy") << qint64{900} << "advance"
                                         << QStringLiteral("Осталось времени: 16 мин 28 с")
                                         << QStringLiteral("Осталось времени: 9 мин 2 с");
        // 100 in 1000 ms after the step: 889 left for 8.89 s.
        QTest::newRow("100 s, busy, next step") << qint64{100000} << "advance" << QString()
                                                << QStringLiteral("Осталось времени: 8 с");
        // A new phase of 500: 100 in 1000 ms, 400 left for 4 s.
        QTest::newRow("100 s, busy, next phase") << qint64{100000} << "set_total" << QString()
                                                 << QStringLiteral("Осталось времени: 4 с");
    }
    void the_estimate_after_a_long_step() {
        QFETCH(qint64, step_ms);
        QFETCH(QString, ended_by);
        QFETCH(QString, at_once);
        QFETCH(QString, moved);
        QMainWindow parent;
        progress_dlg d(&parent, nullptr, [c = clock] { return c->now; });
        d.set_total(1000);
        for (int i = 0; i < 10; ++i) {
            clock->add_ms(1000);
            d.advance(1);
            d.on_measure_remained_time();
        }
        QCOMPARE(label(d, "time_remained"), QStringLiteral("Осталось времени: 16 мин 30 с"));
        clock->add_ms(step_ms);
        QVERIFY(!d.working());
        QCOMPARE(d.busy(), step_ms >= 1000);
        if (ended_by == "advance")
            d.advance(1);
        else
            d.set_total(500);
        d.on_measure_remained_time();
        QCOMPARE(label(d, "time_remained"), at_once);
        // Time alone, without a move, is not a sample either.
        clock->add_ms(500);
        d.on_measure_remained_time();
        QCOMPARE(label(d, "time_remained").isEmpty(), at_once.isEmpty());
        clock->add_ms(500);
        d.advance(100);
        d.on_measure_remained_time();
        QCOMPARE(label(d, "time_remained"), moved);
    }

    // The work may say nothing within a step (a statement SQLite runs
    // without a look at its progress): the tick itself finds the gauge
    // standing. Steps of 200 ms, then one that lasts: at the first tick a
    // second or more after one that saw the same count, the gauge is busy
    // and the estimate gone; steps that each took that long (a slow link)
    // are given twice their time first.
    void a_still_step_turns_the_gauge_busy_at_the_tick_data() {
        QTest::addColumn<qint64>("step_ms");
        QTest::addColumn<qint64>("still_ms");  // from the last step to the tick
        QTest::addColumn<bool>("busy");
        QTest::newRow("200 ms steps, a tick 0.9 s after the last") << qint64{200} << qint64{900} << false;
        QTest::newRow("200 ms steps, a tick 1 s after the last") << qint64{200} << qint64{1000} << true;
        QTest::newRow("200 ms steps, a tick 4 s after the last") << qint64{200} << qint64{4000} << true;
        // The ticks while it stands count as samples too: the mean step is
        // 1.6 s by the last tick.
        QTest::newRow("1.5 s steps, a tick 2.5 s after the last") << qint64{1500} << qint64{2500} << false;
        QTest::newRow("1.5 s steps, a tick 3.5 s after the last") << qint64{1500} << qint64{3500} << true;
    }
    void a_still_step_turns_the_gauge_busy_at_the_tick() {
        QFETCH(qint64, step_ms);
        QFETCH(qint64, still_ms);
        QFETCH(bool, busy);
        QMainWindow parent;
        progress_dlg d(&parent, nullptr, [c = clock] { return c->now; });
        auto* gauge = d.findChild<QProgressBar*>(QStringLiteral("progress"));
        d.set_total(100);
        for (int i = 0; i < 4; ++i) {
            clock->add_ms(step_ms);
            d.advance(1);
        }
        d.on_measure_remained_time();
        QVERIFY(!label(d, "time_remained").isEmpty());
        // The next tick, still at that count; then the one asked for.
        clock->add_ms(still_ms - 1000 < 0 ? still_ms : 1000);
        d.on_measure_remained_time();
        if (still_ms > 1000) {
            clock->add_ms(still_ms - 1000);
            d.on_measure_remained_time();
        }
        QCOMPARE(d.busy(), busy);
        QCOMPARE(gauge->maximum(), busy ? 0 : 100);
        QCOMPARE(label(d, "time_remained").isEmpty(), busy);
        // The next step shows the count again.
        d.advance(1);
        QVERIFY(!d.busy());
        QCOMPARE(gauge->maximum(), 100);
        QCOMPARE(gauge->value(), 5);
    }

    // The last step at 80 %: whatever the estimate said, none is shown
    // once the gauge stands at the total.
    void no_estimate_at_the_total() {
        QMainWindow parent;
        QString at_the_total = QStringLiteral("not reached");
        {
            progress_dlg d(&parent, nullptr, [c = clock] { return c->now; });
            auto* gauge = d.findChild<QProgressBar*>(QStringLiteral("progress"));
            d.set_total(5);
            for (int i = 0; i < 4; ++i) {
                clock->add_ms(1000);
                d.advance(1);
                d.on_measure_remained_time();
            }
            QCOMPARE(gauge->value(), 4);
            QCOMPARE(label(d, "time_remained"), QStringLiteral("Осталось времени: 1 с"));
            connect(gauge, &QProgressBar::valueChanged, this, [&, gauge](int value) {
                if (value == gauge->maximum()) at_the_total = label(d, "time_remained");
            });
        }
        QCOMPARE(at_the_total, QString());
    }

    void every_call_throws_after_interrupt() {
        QMainWindow parent;
        progress_dlg d(&parent);
        d.set_total(10);
        QVERIFY(!d.cancelled());
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("interrupt")), Qt::LeftButton);
        QVERIFY(d.interrupted());
        const std::vector<std::function<void()>> calls{
            [&] { d.cancelled(); },   [&] { d.stage("a"); }, [&] { d.status("b"); },
            [&] { d.set_total(3); }, [&] { d.advance(1); }, [&] { d.check_interrupt(); },
            [&] { d.unstoppable_step("c"); }, [&] { d.cancelled(); }};
        for (const auto& call : calls) {
            try {
                call();
                QFAIL("no interrupt thrown");
            } catch (const unit::interrupt_exception& e) {
                QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Операция прервана пользователем"));
            }
        }
        // The tick neither throws nor runs on.
        d.on_measure_remained_time();
        QVERIFY(!d.findChild<QTimer*>()->isActive());
        QVERIFY(d.isVisible());
    }

    // A step that cannot be stopped: busy at once with its text, the button
    // disabled (a press does nothing); the next {step, phase} offers the
    // stop again.
    void an_unstoppable_step_data() {
        QTest::addColumn<QString>("ended_by");
        QTest::newRow("next step") << "advance";
        QTest::newRow("next phase") << "set_total";
    }
    void an_unstoppable_step() {
        QFETCH(QString, ended_by);
        QMainWindow parent;
        std::vector<taskbar_call> calls;
        progress_dlg d(&parent, std::make_unique<recording_taskbar>(calls), [c = clock] { return c->now; });
        auto* gauge = d.findChild<QProgressBar*>(QStringLiteral("progress"));
        auto* button = d.findChild<QPushButton*>(QStringLiteral("interrupt"));
        d.set_total(5);
        d.advance(3);
        calls.clear();
        QVERIFY(!d.unstoppable_step("Запись"));
        QVERIFY(d.busy());
        QCOMPARE(gauge->minimum(), 0);
        QCOMPARE(gauge->maximum(), 0);
        QCOMPARE(label(d, "stage"), QStringLiteral("Запись"));
        QCOMPARE(calls, (std::vector<taskbar_call>{{taskbar_progress::indeterminate, 0, 0}}));
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!d.interrupted());
        QVERIFY(!d.working());
        QVERIFY(d.busy());
        if (ended_by == "advance")
            d.advance(1);
        else
            d.set_total(2);
        QVERIFY(!d.busy());
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(d.interrupted());
    }

    void escape_is_ignored() {
        QMainWindow parent;
        progress_dlg d(&parent);
        d.setResult(-1);
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), -1);
        QVERIFY(!d.interrupted());
    }

    void remaining_time_data() {
        QTest::addColumn<unsigned>("total");
        QTest::addColumn<unsigned>("position");
        QTest::addColumn<qint64>("elapsed_ms");
        QTest::addColumn<QString>("text");
        // 1000 done in 1000 ms: a rate of exactly 1 per ms, so the rest is the milliseconds left.
        QTest::newRow("3725 s") << 3726000u << 1000u << qint64{1000} << QStringLiteral("Осталось времени: 1 ч 2 мин 5 с");
        QTest::newRow("120 s ends in a blank") << 121000u << 1000u << qint64{1000}
                                               << QStringLiteral("Осталось времени: 2 мин ");
        QTest::newRow("every unit") << 90062000u << 1000u << qint64{1000}
                                    << QStringLiteral("Осталось времени: 1 д 1 ч 1 мин 1 с");
        QTest::newRow("under a second") << 1999u << 1000u << qint64{1000} << QString();
        QTest::newRow("no progress") << 10u << 0u << qint64{1000} << QString();
        QTest::newRow("no time elapsed") << 10u << 1u << qint64{0} << QString();
        QTest::newRow("just below 24.8 days") << 2147484000u << 1000u << qint64{1000}
                                              << QStringLiteral("Осталось времени: 24 д 20 ч 31 мин 23 с");
        QTest::newRow("above 24.8 days") << 2147485000u << 1000u << qint64{1000} << QString();
    }
    void remaining_time() {
        QFETCH(unsigned, total);
        QFETCH(unsigned, position);
        QFETCH(qint64, elapsed_ms);
        QFETCH(QString, text);
        QMainWindow parent;
        progress_dlg d(&parent, nullptr, [c = clock] { return c->now; });
        d.set_total(total);
        if (position) d.advance(position);
        clock->add_ms(elapsed_ms);
        d.on_measure_remained_time();
        QCOMPARE(label(d, "time_remained"), text);
    }

    void the_estimate_is_a_rolling_mean() {
        QMainWindow parent;
        progress_dlg d(&parent, nullptr, [c = clock] { return c->now; });
        d.set_total(1000002);
        d.advance(1000);
        clock->add_ms(1000);
        d.on_measure_remained_time();  // 1 per ms
        d.advance(39000);
        clock->add_ms(9000);
        d.on_measure_remained_time();  // 4 per ms; the mean 2.5 leaves 960002 / 2.5 ms
        QCOMPARE(label(d, "time_remained"), QStringLiteral("Осталось времени: 6 мин 24 с"));
        for (int i = 0; i < 23; ++i) d.on_measure_remained_time();
        // 25 samples: the first still counts.
        QCOMPARE(label(d, "time_remained"), QStringLiteral("Осталось времени: 4 мин 7 с"));
        d.on_measure_remained_time();
        // The 26th pushes it out of the window.
        QCOMPARE(label(d, "time_remained"), QStringLiteral("Осталось времени: 4 мин "));
    }

private:
    std::shared_ptr<manual_clock> clock;
};

TAMRI_GUI_TEST("progress_dlg_test", progress_dlg_test);
#include "progress_dlg_test.moc"
