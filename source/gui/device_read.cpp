/*
 * Reads a controller into the archive. The wizard works on a copy of the selected device; once it
 * is accepted, the copy is assigned to the stored device and the steps follow in order:
 * configuration, then events, trends and statistics if chosen, then the merge of colours. Results
 * are stored step by step, so a stop by the user or an error leaves what earlier steps wrote. The
 * steps share one read_options, through which "Repeat always" carries over from one connection to
 * the next, and a stop travels up as an exception.
 */
#include "gui/device_read.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QTreeView>

#include <memory>

#include "core/configuration.h"
#include "core/connection_settings.h"
#include "core/device.h"
#include "core/event_log.h"
#include "core/split_string.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "database/database.h"
#include "database/event_store.h"
#include "gui/application.h"
#include "gui/colors_conflict_dlg.h"
#include "gui/editor.h"
#include "gui/main_window.h"
#include "gui/progress_dlg.h"
#include "gui/read_device_dlg.h"
#include "gui/unit_model.h"
#include "gui/wait_cursor.h"
#include "gui/write_access.h"
#include "shell/trend_merge.h"

std::function<void(const QString& step)> read_step_observer;

namespace {

QString main_text(const char* text) { return QApplication::translate("main_window", text); }

// One step's own progress dialog, retry box and connection; the connection
// closes first when the step ends, however it ends.
struct step_link {
    // The protocol gets the addresses of progress and errors, so p has to stay the last member.
    // errors holds the address of options.repeat_always, so options must outlive the link.
    step_link(QWidget* parent, const QString& title, read_options& options, const connection_settings& settings)
        : progress(parent), errors(parent, title, &options.repeat_always) {
        progress.setWindowTitle(title);
        if (read_step_observer) read_step_observer(title);
        p = make_protocol(settings, &progress, &errors);
        if (!p) throw exception(L"Неизвестный тип соединения");
    }
    progress_dlg progress;
    error_dlg<protocol::error> errors;
    std::unique_ptr<protocol> p;
};

// A colour as the conflict dialog shows it.
std::string color_text(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

// True asks for another attempt. Cancel does not return: it throws terminated, which unwinds
// through the step to read_device_command.
bool error_dlg<protocol::error>::handle(const protocol::error&) {
    if (*repeat_always_) return true;
    QMessageBox box(QMessageBox::Critical, title_, main_text("Device connection error:"), QMessageBox::NoButton,
                    parent_);
    QPushButton* buttons[] = {
        box.addButton(QApplication::translate("QApplication", "Cancel"), QMessageBox::ActionRole),
        box.addButton(QApplication::translate("QApplication", "Repeat"), QMessageBox::ActionRole),
        box.addButton(QApplication::translate("QApplication", "Repeat always"), QMessageBox::ActionRole),
    };
    box.setDefaultButton(buttons[0]);
    int answer = prompts().exec(box);
    // exec does not return the position of a button added with a role, so the clicked button is
    // looked up: Repeat is buttons[1] and gives answer 1. Without a click the value from exec
    // stands.
    for (int i = 0; i < 3; ++i)
        if (box.clickedButton() == buttons[i]) answer = i;
    switch (answer) {
    case 0:
        throw terminated{};
    case 1:
        return true;
    case 2:
        *repeat_always_ = true;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- the steps

void read_configuration(QWidget* parent, device& d, read_options& options) {
    const auto config = d.get_configuration();
    if (!config) return;
    step_link link(parent, main_text("Configuration reading"), options, d.connection());
    config->read(*link.p);
    // Statistics not chosen: no statistics channels are stored either.
    if (!options.statistics)
        if (const auto stats = d.get_statistics()) stats->items.clear();
    database::instance().write_configuration(*config);
}

void read_events(QWidget* parent, device& d, read_options& options, bool system) {
    const auto log = system ? d.get_system_event_log() : d.get_event_log();
    if (!log) return;
    step_link link(parent, main_text(system ? "System events reading" : "Events reading"), options, d.connection());
    const event_list events = log->read(*link.p);
    database::instance().write_events(d, events, system);
}

void read_statistics(QWidget* parent, device& d, read_options& options) {
    const auto stats = d.get_statistics();
    if (!stats) return;
    step_link link(parent, main_text("Statistic data reading"), options, d.connection());
    const std::vector<stat_value> values = stats->read(*link.p);
    database::instance().write_statistics(*stats, values);
    database::instance().checkpoint();
}

void read_trends(main_window& w, device& stored, device& copy, const std::vector<trend_selection>& selection,
                 read_options& options) {
    const auto target = stored.get_trend_groups();
    if (!target) return;
    const auto source = copy.get_trend_groups();
    if (!source) return;
    if (source->records.empty()) {
        step_link link(&w, main_text("Trends information reading"), options, stored.connection());
        // Page-table conflicts are the data reader's concern, not the list's.
        source->read(*link.p);
    } else {
        // The wizard read the list before the configuration step, with no
        // configuration or an old one: the records take what their
        // descriptions owe to the channels now, before they are compared with
        // the stored ones and before any page is decoded with them.
        source->apply_configuration();
    }
    std::set<std::int32_t> declined;
    if (!merge_trends(w, stored, copy, &declined) || target->records.empty()) return;

    // The wizard's choice follows the copy's records; the stored records may
    // lie in another order, so they are matched by trend number. A trend
    // whose change was declined keeps its old description and is not read.
    std::vector<trend_selection> chosen(target->records.size());
    // If the copy lists trends 4 and 7 and the archive 7 and 4, chosen[0] takes selection[1] and
    // chosen[1] takes selection[0]. A stored trend that the copy lacks, or whose place in the copy
    // lies past the end of selection, keeps a default trend_selection.
    for (std::size_t i = 0; i < target->records.size(); ++i) {
        const std::int32_t num = target->records[i].info.num;
        for (std::size_t j = 0; j < source->records.size() && j < selection.size(); ++j)
            if (source->records[j].info.num == num) chosen[i] = selection[j];
        if (declined.count(num)) chosen[i].selected = false;
    }
    // Opened after the merge, so this function holds no connection while the user answers the
    // merge's questions.
    step_link link(&w, main_text("Trends data reading"), options, stored.connection());
    read_trend_data(*target, *link.p, std::move(chosen));
}

// ---------------------------------------------------------------- the merges

bool merge_trends(main_window& w, device& stored, device& copy, std::set<std::int32_t>* declined) {
    // Set by "Yes to all" and kept for the rest of this merge: later changed trends are replaced
    // without a question. The hook captures it by reference, so it must live until
    // merge_trend_list returns.
    bool replace_all = false;
    trend_merge_hooks hooks;
    hooks.ask = [&](const trend_record&, const trend_record& fresh, const std::string& change) {
        if (replace_all) return changed_trend::replace;
        const QString text = QApplication::translate("QApplication",
                                                     "The trend %1 is different from saved in database: %2\n\n"
                                                     "Do replace it in database?")
                                 .arg(fresh.info.num + 1)
                                 .arg(QString::fromStdString(change));
        const auto answer =
            prompts().question(&w, QApplication::translate("QApplication", "Confirmation of trend replace"), text,
                               QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel,
                               QMessageBox::NoButton);
        switch (answer) {
        case QMessageBox::YesToAll:
            replace_all = true;
            return changed_trend::replace;
        case QMessageBox::Yes:
            return changed_trend::replace;
        case QMessageBox::Cancel:
            return changed_trend::cancel;
        default:
            // No keeps the stored record; read_trends uses the number noted here to leave its data
            // unread.
            if (declined) declined->insert(fresh.info.num);
            return changed_trend::keep;
        }
    };
    hooks.clear_data = [](trend_record& r) {
        const wait_cursor busy;
        database::instance().clear_trend_data(r, false);
    };
    unit_model* model = w.model();
    hooks.before_groups = [model] {
        if (model) model->begin_reset();
    };
    hooks.after_groups = [&w, model, &stored] {
        if (!model) return;
        model->end_reset();
        // The reset drops the tree's current item, so the stored device is selected again.
        w.project_tree()->setCurrentIndex(model->index_of(&stored));
    };
    return merge_trend_list(stored, copy, hooks);
}

// Tells whether a differing colour is put to the user. Only a path under "trends" whose number is
// an ungrouped trend of the copy gives false: with an ungrouped trend 12, "/trends/12" gives false
// and "/groups/0/3" true. A number that cannot be read, or a copy without trends, counts as a
// conflict.
bool is_color_conflict(const device& copy, const std::string& path) {
    const std::vector<std::string> parts = split_string(path, '/');
    if (parts.size() < 2 || parts[0] != "trends") return true;
    std::int32_t n = 0;
    try {
        n = std::stoi(parts[1]);
    } catch (const std::exception&) {
        return true;
    }
    const auto trends = copy.get_trend_groups();
    if (!trends) return true;
    for (const trend_unit& t : trends->ungrouped)
        if (t.number == n) return false;
    return true;
}

void merge_color_schemes(QWidget* parent, device& stored, const device& copy) {
    const auto target = stored.get_trend_groups();
    const auto source = copy.get_trend_groups();
    if (!target || !source) return;
    using nlohmann::json;
    json& d = target->colors.value;
    const json& c = source->colors.value;
    color_conflicts conflicts;
    if (!c.is_null()) {
        if (d.is_null()) {
            d = c;
        } else {
            // The operations turn d into c and are worked out once, before d changes. They have to
            // be applied in order: when an array shrinks from 4 to 2 elements, diff removes index
            // 3 before index 2, so the remaining indexes stay right.
            for (const json& op : json::diff(d, c)) {
                const std::string path = op.value("path", std::string());
                // An empty path stands for the root, which differs as a whole when the two values
                // are of different types; the stored scheme then stays.
                if (path.empty()) continue;
                const json::json_pointer p(path);
                const std::string kind = op.value("op", std::string());
                if (kind == "add") {
                    // An append to an array has the path "…/-", which names
                    // no element of c: the operation carries the value.
                    d[p] = op.contains("value") ? op["value"] : c.at(p);
                } else if (kind == "replace") {
                    // A null in the archive is no choice of colour, so the device's value fills it
                    // without a question. A difference that is_color_conflict rejects changes
                    // nothing: the stored colour stays.
                    if (d.at(p).is_null())
                        d[p] = c.at(p);
                    else if (is_color_conflict(copy, path))
                        conflicts[path] = {color_text(d.at(p)), color_text(c.at(p))};
                } else if (kind == "remove") {
                    // The element is removed through its parent: by name from an object, by index
                    // from an array.
                    json& owner = d.at(p.parent_pointer());
                    const std::string key = p.back();
                    if (owner.is_object())
                        owner.erase(key);
                    else if (owner.is_array())
                        owner.erase(static_cast<json::size_type>(std::stoul(key)));
                }
            }
        }
    }
    if (!conflicts.empty()) {
        colors_conflict_dlg dlg(parent, stored, conflicts);
        const int result = prompts().exec(dlg);
        // After keep, neither branch runs and d stays as it is. Apply stores the colour as a
        // string; the choice of the device's colours copies the JSON value unchanged.
        for (const auto& [key, pair] : conflicts) {
            const json::json_pointer p(key);
            if (result == colors_conflict_dlg::apply) {
                // A key without a row keeps its stored colour.
                const std::string chosen = dlg.selected_color(key);
                if (!chosen.empty()) d[p] = chosen;
            } else if (result == colors_conflict_dlg::device_colors) {
                d[p] = c.at(p);
            }
        }
    }
    database::instance().write_color_scheme(target->colors, stored.id);
}

// ---------------------------------------------------------------- the command

void read_device_command(main_window& w) {
    database& db = database::instance();
    project_model* model = w.model();
    if (!db.is_open() || !model || !w.project_tree()->currentIndex().isValid()) return;
    // A read stores what it reads: an archive that may only be read is
    // refused before the wizard asks the controller anything.
    if (refuse_writing(&w)) return;
    device* stored = nullptr;
    // Set once the wizard is accepted, before the steps, so the tree is rebuilt even when a later
    // step fails.
    bool refresh = false;
    try {
        stored = device_of(model->unit_of(w.project_tree()->currentIndex()));
        if (stored) {
            // The wizard is given this copy, so cancelling it does not assign anything to the
            // stored device.
            device copy(*stored);
            read_device_dlg wizard(&w, &copy);
            if (prompts().exec(wizard) == QDialog::Accepted) {
                refresh = true;
                // The wizard ran an event loop of its own, in which the selection may have
                // changed, so the device is looked up anew.
                stored = device_of(model->unit_of(w.project_tree()->currentIndex()));
                if (!stored) throw exception(L"Устройство не выбрано");
                *stored = copy;
                db.write_device(*stored);
                read_options options{wizard.repeat_on_errors, wizard.read_statistics};
                read_configuration(&w, *stored, options);
                // read_trends may apply the copy's configuration to its trend records, so the copy
                // first gets the one just read.
                if (copy.get_configuration() && stored->get_configuration())
                    copy.get_configuration()->assign(*stored->get_configuration());
                if (wizard.read_events) {
                    read_events(&w, *stored, options, false);
                    if (stored->has_system_event_log()) read_events(&w, *stored, options, true);
                }
                if (wizard.read_trends) {
                    read_trends(w, *stored, copy, wizard.selection, options);
                    // The trends view builds its series again from the new records.
                    if (const auto trends = stored->get_trend_groups())
                        if (view_editor* view = w.editor_for(typeid(trend_groups))) view->remove_unit(stored, true);
                }
                if (wizard.read_statistics) read_statistics(&w, *stored, options);
                // Follows the trend step because the conflict dialog takes the names of its rows
                // from the stored trends.
                merge_color_schemes(&w, *stored, copy);
                db.checkpoint();
            }
        }
    } catch (const protocol::terminated&) {
    } catch (const error_dlg<protocol::error>::terminated&) {
    } catch (const std::exception& e) {
        show_write_failure(&w, e);
    }
    if (refresh) {
        model->begin_reset();
        model->end_reset();
        // stored is null when no device was found after the wizard; then the tree is reset and
        // nothing is selected.
        if (stored) w.project_tree()->setCurrentIndex(model->index_of(stored));
    }
    QApplication::alert(&w);
}
