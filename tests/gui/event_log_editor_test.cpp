// The event log view on a real archive: its place in the main window, the
// tabs by model, the per-device filter settings, the visible events in
// screen order, and what it does with nodes, failures and bad filter texts.
#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <optional>
#include <QToolButton>
#include <QTreeView>

#include "core/device.h"
#include "core/model.h"
#include "core/trend.h"
#include "database/database.h"
#include "database/event_store.h"
#include "gui/events_model.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/event_log_editor.h"
#include "harness/archive.h"
#include "harness/events.h"
#include "harness/fonts.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "support/test_family.h"

namespace {

const byte_vector orvan18_mod{'V', 1, 1, 'B', 0, 0, 0};

// Devices, in tree order:
//   0 "Котёл"  orvan18: system codes 7, 12, 10, 11; no system log; whole seconds
//   1 "Насос"  orvan18, two events
//   2 "Щит"    orvan27_3: a system log, tenths of seconds (test family parts)
//   3 "Пустой" no model: no event log object
void build(const std::filesystem::path& file) {
    build_archive(file, {{L"Котёл", 1, 0, 1}, {L"Насос"}});
    database& db = database::instance();
    db.open(file, nullptr);
    device* panel = db.add_device(L"Щит");
    panel->set_mod({'Q', 0, 1, 'A', 0, 0, 0}, true);
    db.write_device(*panel);
    db.add_device(L"Пустой");
    // Numbers, newest first: 1 "Сброс" (0), 2 "Останов насоса" (12),
    // 3 "Авария датчика P1" (3), 4 "Пуск насоса" (7).
    store_events(db.devices()[0],
          {{timestamp(2024, 3, 1, 8, 0, 0), L"Пуск насоса", 7},
           {timestamp(2024, 3, 1, 8, 10, 0), L"Авария датчика P1", 3},
           {timestamp(2024, 3, 1, 8, 20, 0), L"Останов насоса", 12},
           {timestamp(2024, 3, 1, 8, 30, 0), L"Сброс", 0}},
          false);
    store_events(db.devices()[1], {{timestamp(2024, 3, 2, 9, 0, 0), L"Пуск", 7}, {timestamp(2024, 3, 2, 9, 5, 0), L"Стоп", 0}},
          false);
    store_events(db.devices()[2],
          {{timestamp(2024, 3, 3, 10, 0, 0, 300), L"Включение", 7},
           {timestamp(2024, 3, 3, 10, 0, 1, 500), L"Выключение", 0}},
          false);
    store_events(db.devices()[2],
          {{timestamp(2024, 3, 3, 9, 0, 0, 100), L"Перезапуск", 1},
           {timestamp(2024, 3, 3, 9, 0, 0, 200), L"Сбой питания", 2},
           {timestamp(2024, 3, 3, 9, 0, 0, 900), L"Обновление ПО", 3}},
          true);
    db.close();
}

QStringList texts(const event_list& list) {
    QStringList t;
    for (const event_record& e : list) t << QString::fromStdWString(e.text);
    return t;
}

// The test family makes the parts of a model family while it lives.
class test_parts {
public:
    explicit test_parts(model_family f) : family_(f), kept_(family_parts_creator(f)) { test_family::install(f); }
    ~test_parts() { register_family_parts(family_, kept_); }
    test_parts(const test_parts&) = delete;
    test_parts& operator=(const test_parts&) = delete;

private:
    model_family family_;
    parts_creator kept_;
};

// A device of the stored id whose parts are the test family's, with the
// "System" codes given.
std::unique_ptr<device> test_family_device(std::int64_t id, event_log::codes codes) {
    test_parts parts(model_family::orvan18);
    auto d = std::make_unique<device>(id);
    d->set_mod(orvan18_mod, true);
    dynamic_cast<test_family::event_log&>(*d->get_event_log()).filter = std::move(codes);
    return d;
}

}  // namespace

class event_log_editor_test : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The orvan27_3 device gets an event log object of the test family.
        panel_parts.emplace(model_family::orvan27_3);
        build(folder / "events.tdb");
        database::instance().open(folder / "events.tdb", nullptr);
    }
    void cleanup() {
        database::instance().close();
        panel_parts.reset();
        // The filter fields' clear buttons fade in and out by animations
        // without a parent: a tick of the animation timer after their button
        // is gone stops them, and they delete themselves.
        QTest::qWait(50);
    }

    void the_main_window_shows_it_for_devices() {
        database::instance().close();
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString((folder / "events.tdb").string())});
        auto* view = dynamic_cast<event_log_editor*>(w.editor_for(typeid(device)));
        QVERIFY(view);
        QCOMPARE(w.editor_stack()->currentWidget(), view->widget());
        QCOMPARE(view->current_unit(), static_cast<const unit*>(&database::instance().devices()[0]));
        QCOMPARE(event_numbers(*view->proxy()), (QList<int>{1, 2, 3, 4}));
        // The texts of the form.
        QCOMPARE(view->tabs()->tabText(0), QStringLiteral("Все события"));
        QCOMPARE(view->tabs()->tabText(1), QStringLiteral("Системные события"));
        QCOMPARE(view->system_action()->text(), QStringLiteral("Системные"));
        QCOMPARE(view->filter_button()->toolTip(), QStringLiteral("Задать фильтрацию по типу событий"));
        QCOMPARE(view->filter_field()->placeholderText(), QStringLiteral("### Фильтр событий ###"));
        QCOMPARE(view->system_filter_field()->placeholderText(), QStringLiteral("### Фильтр событий ###"));
        QCOMPARE(view->events_view()->header()->sortIndicatorSection(), 0);
        QCOMPARE(view->events_view()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(view->events_view()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Событие"));
        // Another device's node brings its events.
        w.project_tree()->setCurrentIndex(w.model()->index(2, 0));
        QCOMPARE(view->tabs()->isTabEnabled(1), true);
        QCOMPARE(event_numbers(*view->system_proxy()), (QList<int>{1, 2, 3}));
    }

    void tabs_follow_the_model_data() {
        QTest::addColumn<int>("device");
        QTest::addColumn<bool>("system_tab");
        QTest::addColumn<int>("events");
        QTest::newRow("orvan18") << 0 << false << 4;
        QTest::newRow("orvan27_3") << 2 << true << 2;
        QTest::newRow("no model") << 3 << false << 0;
    }
    void tabs_follow_the_model() {
        QFETCH(int, device);
        QFETCH(bool, system_tab);
        QFETCH(int, events);
        event_log_editor view(nullptr);
        view.tabs()->setCurrentIndex(1);
        view.set_unit(&database::instance().devices()[static_cast<std::size_t>(device)]);
        QCOMPARE(view.tabs()->currentIndex(), 0);
        QCOMPARE(view.tabs()->isTabEnabled(1), system_tab);
        QCOMPARE(view.model()->rowCount(), events);
    }

    void filter_settings_stay_with_each_device() {
        device_list& devices = database::instance().devices();
        event_log_editor view(nullptr);
        view.set_unit(&devices[0]);
        QVERIFY(!view.filter_button()->isChecked());
        view.system_action()->trigger();
        QVERIFY(view.filter_button()->isChecked());
        QCOMPARE(event_numbers(*view.proxy()), (QList<int>{2, 4}));
        view.filter_field()->setText(QStringLiteral("ПУСК"));
        QCOMPARE(event_numbers(*view.proxy()), (QList<int>{4}));
        QCOMPARE(devices[0].get_event_log()->text_filter, std::string("ПУСК"));
        QVERIFY(devices[0].get_event_log()->type_filter_on);

        view.set_unit(&devices[1]);
        QVERIFY(!view.filter_button()->isChecked());
        QVERIFY(!view.system_action()->isChecked());
        QCOMPARE(view.filter_field()->text(), QString());
        QCOMPARE(view.proxy()->filter_codes(), QByteArray());
        QCOMPARE(event_numbers(*view.proxy()), (QList<int>{1, 2}));
        view.filter_field()->setText(QStringLiteral("стоп"));

        view.set_unit(&devices[0]);
        QVERIFY(view.filter_button()->isChecked());
        QVERIFY(view.system_action()->isChecked());
        QCOMPARE(view.filter_field()->text(), QStringLiteral("ПУСК"));
        QCOMPARE(view.proxy()->filter_codes(), QByteArray("\x07\x0c\x0a\x0b", 4));
        QCOMPARE(event_numbers(*view.proxy()), (QList<int>{4}));
        view.system_action()->trigger();
        QVERIFY(!devices[0].get_event_log()->type_filter_on);
        QVERIFY(!view.filter_button()->isChecked());
        QCOMPARE(event_numbers(*view.proxy()), (QList<int>{4}));

        view.set_unit(&devices[1]);
        QCOMPARE(view.filter_field()->text(), QStringLiteral("стоп"));
        QCOMPARE(event_numbers(*view.proxy()), (QList<int>{1}));

        // Without an event log object: no code filter, no text.
        view.set_unit(&devices[3]);
        QVERIFY(!view.filter_button()->isChecked());
        QCOMPARE(view.filter_field()->text(), QString());
        view.system_action()->trigger();
        QVERIFY(view.filter_button()->isChecked());
        QCOMPARE(view.proxy()->filter_codes(), QByteArray());
    }

    void empty_codes_mean_no_filter() {
        auto d = test_family_device(database::instance().devices()[0].id, {});
        event_log_editor view(nullptr);
        view.set_unit(d.get());
        view.system_action()->trigger();
        QVERIFY(view.filter_button()->isChecked());
        QVERIFY(d->get_event_log()->type_filter_on);
        QCOMPARE(event_numbers(*view.proxy()), (QList<int>{1, 2, 3, 4}));
    }

    void visible_events_in_screen_order() {
        event_log_editor view(nullptr);
        view.set_unit(&database::instance().devices()[2]);
        // All events, as sorted at start: by number.
        event_list all = view.visible_events();
        QCOMPARE(texts(all), (QStringList{QStringLiteral("Выключение"), QStringLiteral("Включение")}));
        QVERIFY(all.subsecond);

        view.tabs()->setCurrentIndex(1);
        view.system_events_view()->sortByColumn(3, Qt::DescendingOrder);
        event_list system = view.visible_events();
        QCOMPARE(texts(system), (QStringList{QStringLiteral("Сбой питания"), QStringLiteral("Перезапуск"),
                                             QStringLiteral("Обновление ПО")}));
        QVERIFY(system.subsecond);
        QCOMPARE(system[0].id, 2);
        QCOMPARE(system[0].category, std::uint8_t{2});

        view.system_filter_field()->setText(QStringLiteral("п"));
        QCOMPARE(texts(view.visible_events()),
                 (QStringList{QStringLiteral("Сбой питания"), QStringLiteral("Перезапуск"), QStringLiteral("Обновление ПО")}));
        view.system_filter_field()->setText(QStringLiteral("ие"));
        QCOMPARE(texts(view.visible_events()), QStringList{QStringLiteral("Обновление ПО")});
        view.system_filter_field()->setText(QStringLiteral("ания"));
        QCOMPARE(texts(view.visible_events()), QStringList{QStringLiteral("Сбой питания")});
        // The system filter never touches the stored all-events text.
        QCOMPARE(database::instance().devices()[2].get_event_log()->text_filter, std::string());

        // The whole-seconds list keeps its own flag.
        view.set_unit(&database::instance().devices()[0]);
        QVERIFY(!view.visible_events().subsecond);
        QCOMPARE(view.visible_events().size(), std::size_t{4});
    }

    void other_nodes_leave_the_view_unchanged() {
        device& boiler = database::instance().devices()[0];
        event_log_editor view(nullptr);
        view.set_unit(&boiler);
        view.filter_field()->setText(QStringLiteral("насос"));
        view.events_view()->sortByColumn(3, Qt::AscendingOrder);
        const QList<int> before = event_numbers(*view.proxy());
        for (std::size_t i = 0; i < boiler.child_count(); ++i) {
            view.set_unit(&boiler.child(i));
            QCOMPARE(event_numbers(*view.proxy()), before);
            QCOMPARE(view.filter_field()->text(), QStringLiteral("насос"));
        }
        view.set_unit(&database::instance().devices());
        QCOMPARE(event_numbers(*view.proxy()), before);
        // The filters still act on the device shown.
        view.filter_field()->setText(QStringLiteral("сброс"));
        QCOMPARE(boiler.get_event_log()->text_filter, std::string("сброс"));
    }

    // A failed read shows nothing of the device shown before under the
    // selected device's name, says why, and gives it nothing to export or
    // print.
    void a_failed_read_shows_nothing_of_the_previous_device() {
        database::instance().close();
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString((folder / "events.tdb").string())});
        auto* view = dynamic_cast<event_log_editor*>(w.editor_for(typeid(device)));
        QVERIFY(view);
        QCOMPARE(event_numbers(*view->proxy()), (QList<int>{1, 2, 3, 4}));
        // A damaged row of the third device: its text is no UTF-8.
        database::instance().session() << "UPDATE system_events SET str = CAST(X'80' AS TEXT) WHERE device_id = "
                                       << std::to_string(database::instance().devices()[2].id);
        w.project_tree()->setCurrentIndex(w.model()->index(2, 0));
        // The box comes once the tree shows the node.
        QCoreApplication::processEvents();
        const auto shown = answers.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].title, QStringLiteral("Ошибка"));
        QVERIFY(shown[0].text.contains(QStringLiteral("utf8")));
        // The status line names the selected device; no rows of the first
        // are left to show or give, and the view says why.
        QCOMPARE(w.device_name_label()->text(), QString::fromStdWString(database::instance().devices()[2].name()));
        QVERIFY(event_numbers(*view->proxy()).isEmpty());
        QVERIFY(view->visible_events().empty());
        QCOMPARE(view->reason_label()->text(), shown[0].text);
        QVERIFY(!w.action(main_window::export_action)->isEnabled());
        QVERIFY(!w.action(main_window::print_action)->isEnabled());
        QCOMPARE(database::instance().devices()[2].get_event_log()->text_filter, std::string());
        // Other devices still show.
        w.project_tree()->setCurrentIndex(w.model()->index(1, 0));
        QCOMPARE(event_numbers(*view->proxy()), (QList<int>{1, 2}));
        QVERIFY(view->reason_label()->isHidden());
        QCOMPARE(answers.messages().size(), std::size_t{1});
        QVERIFY(w.action(main_window::export_action)->isEnabled());
    }

    void an_invalid_expression_shows_no_rows_and_no_error() {
        scripted_prompt answers;
        event_log_editor view(nullptr);
        view.set_unit(&database::instance().devices()[0]);
        view.filter_field()->setText(QStringLiteral("(насос"));
        QCOMPARE(view.proxy()->rowCount(), 0);
        QVERIFY(view.visible_events().empty());
        QVERIFY(answers.log.empty());
        // Typed on: the expression becomes valid again.
        QTest::keyClicks(view.filter_field(), QStringLiteral(")"));
        QCOMPARE(event_numbers(*view.proxy()), (QList<int>{2, 4}));
    }

    void no_unit_or_forgotten_units_hold_nothing() {
        device_list& devices = database::instance().devices();
        event_log_editor view(nullptr);
        view.set_unit(&devices[0]);
        view.remove_unit(&devices[1], true);
        QCOMPARE(view.model()->rowCount(), 4);
        view.remove_unit(&devices, true);
        QCOMPARE(view.model()->rowCount(), 0);
        // Nothing is stored anywhere now.
        view.filter_field()->setText(QStringLiteral("x"));
        view.system_action()->trigger();
        QCOMPARE(devices[0].get_event_log()->text_filter, std::string());

        view.set_unit(&devices[2]);
        QCOMPARE(view.system_model()->rowCount(), 3);
        view.set_unit(nullptr);
        QCOMPARE(view.model()->rowCount(), 0);
        QCOMPARE(view.system_model()->rowCount(), 0);
        QVERIFY(view.visible_events().empty());
        view.set_unit(&devices[2]);
        view.remove_unit(nullptr, true);
        QCOMPARE(view.system_model()->rowCount(), 0);
    }

    void the_table_on_screen() {
        event_log_editor view(nullptr);
        view.resize(700, 300);
        view.set_unit(&database::instance().devices()[2]);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage shot = view.grab().toImage();
        if (qEnvironmentVariableIsSet("TAMRI_GRAB_DIR"))
            shot.save(qEnvironmentVariable("TAMRI_GRAB_DIR") + QStringLiteral("/event_log_editor.png"));
        QTreeView* table = view.events_view();
        // Two rows drawn one under the other, below the header, each with text on it.
        const QRect first = table->visualRect(table->model()->index(0, 3));
        const QRect second = table->visualRect(table->model()->index(1, 3));
        QVERIFY(first.isValid() && second.isValid());
        QVERIFY(second.top() >= first.bottom());
        SKIP_WITHOUT_FONT(table->font(), table->model()->index(0, 3).data().toString() +
                                             table->model()->index(1, 3).data().toString());
        for (const QRect& r : {first, second}) {
            const QPoint origin = table->viewport()->mapTo(&view, r.topLeft());
            QSet<QRgb> colours;
            for (int x = origin.x(); x < origin.x() + r.width(); ++x) colours.insert(shot.pixel(x, origin.y() + r.height() / 2));
            QVERIFY(colours.size() > 2);
        }
        // The toolbar with the filter button and field sits above the table.
        QVERIFY(view.filter_field()->isVisible());
        QVERIFY(view.filter_field()->mapTo(&view, QPoint()).y() < table->mapTo(&view, QPoint()).y());
        QVERIFY(view.filter_button()->isVisible());
    }

private:
    test_folder folder;
    std::optional<test_parts> panel_parts;
};

TAMRI_GUI_TEST("event_log_editor_test", event_log_editor_test);
#include "event_log_editor_test.moc"
