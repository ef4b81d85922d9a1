// The main window's commands on the archive file, its devices and the
// project tree.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeView>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "core/device.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "core/unit.h"
#include "database/database.h"
#include "database/sqlitepp.h"
#include "gui/about_dlg.h"
#include "gui/application.h"
#include "gui/device_read.h"
#include "gui/editor.h"
#include "gui/main_window.h"
#include "gui/progress_dlg.h"
#include "gui/prompt.h"
#include "gui/wait_cursor.h"
#include "gui/property_dialogs.h"
#include "gui/unit_model.h"
#include "gui/write_access.h"

namespace {

// File names are UTF-8 bytes on Linux, whatever the process locale.
std::filesystem::path to_path(const QString& name) { return std::filesystem::path(name.toStdString()); }

bool same_file(const QString& name, const std::filesystem::path& open) {
    if (open.empty()) return false;
    const QFileInfo a(name), b(QString::fromStdString(open.string()));
    return a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath();
}

QString trimmed_name(const unit& u) { return QString::fromStdWString(u.name()).trimmed(); }

// What a failed open says: the error with the reason the database gives for
// it, as the console logs it. SQLite's own reasons ("database disk image is
// malformed", "disk I/O error") do not say which file: the path goes first.
// A message that names the file already (a failed upgrade) stands alone.
QString open_failure_text(const std::exception& e, const QString& path) {
    const QString text = exception_text(e);
    if (const auto* schema = dynamic_cast<const database::invalid_schema*>(&e); schema && !schema->detail.empty())
        return text + QStringLiteral(": ") + QString::fromStdWString(schema->detail);
    const bool names_the_file = dynamic_cast<const database::upgrade_failed*>(&e) || text.contains(path);
    if (dynamic_cast<const sqlitepp::exception*>(&e) && !names_the_file)
        return main_window::tr("Cannot open the database %1: %2").arg(path, text);
    return text;
}

// The box for a change that was stored whole although a later part of the
// command (the compaction of the file) could not be done.
void show_warning(QWidget* parent, const QString& text) {
    prompts().message(parent, QMessageBox::Warning, QStringLiteral("Предупреждение"), text);
}

void show_warning(QWidget* parent, const std::exception& e) { show_warning(parent, exception_text(e)); }

// The box for a command the user stopped: a stop is no error.
void tell_stopped(QWidget* parent, const QString& title, const QString& text) {
    prompts().message(parent, QMessageBox::Information, title, text);
}

// A failed open in the error box; one the user stopped (its page check or
// upgrade) is told as a stop, in the stop's own words.
void show_open_failure(QWidget* parent, const std::exception& e, const QString& path) {
    if (dynamic_cast<const unit::interrupt_exception*>(&e))
        tell_stopped(parent, main_window::tr("Database opening..."), exception_text(e));
    else
        show_critical(parent, QApplication::tr("An error occurred"), open_failure_text(e, path));
}

trend_record* record_of(const trend_unit& t) {
    const device* d = device_of(&t);
    auto trends = d ? d->get_trend_groups() : nullptr;
    return trends ? trends->find_record(t.number) : nullptr;
}

}  // namespace

// ---- the archive file

void main_window::on_new_database() {
    guarded(this, [&] {
        create_database();
        update_actions();
    });
}

void main_window::create_database() {
    QString name = prompts().save_file_name(this, tr("Choose a filename to save under"),
                                            QStringLiteral("radoduvaz.tdb"), database_filter_, nullptr);
    if (name.isEmpty()) return;
    name = QDir::toNativeSeparators(name);
    database& db = database::instance();
    try {
        // The file being replaced may be the open one: nothing may point
        // into its devices while the new file is made.
        release_views(nullptr);
        detach_tree();
        {
            progress_dlg progress(this);
            progress.setWindowTitle(tr("Creation of new database"));
            db.create(to_path(name), &progress);
        }
        reset_project_model();
        reset_trends_view();
        set_current_path(name);
        setWindowModified(false);
        show_unit_editor(model_->index(0, 0));
    } catch (const std::exception& e) {
        show_exception(this, e);
        // The archive open before stays open, unless it was the one replaced.
        reset_project_model();
        if (!db.is_open()) set_current_path(QString());
        show_unit_editor(QModelIndex());
    }
    setWindowTitle(window_title());
}

void main_window::on_open_database() {
    guarded(this, [&] {
        open_database_file(QString());
        update_actions();
    });
}

void main_window::on_recent_file_open() {
    guarded(this, [&] {
        if (auto* a = qobject_cast<QAction*>(sender())) open_database_file(a->data().toString());
    });
}

void main_window::show_opened(const QString& name) {
    release_views(nullptr);
    reset_project_model();
    reset_trends_view();
    set_current_path(name);
    setWindowModified(false);
    setWindowTitle(window_title());
    add_recent_file(name);
}

void main_window::open_database_file(const QString& path) {
    database& db = database::instance();
    bool reopening = false;
    QString name = path;
    // Shows the archive the database holds now under `name`, at its first device.
    const auto show_at_first = [&] {
        show_opened(name);
        const QModelIndex first = model_->index(0, 0);
        if (first.isValid())
            tree_->setCurrentIndex(first);
        else
            show_unit_editor(first);
        update_actions();
    };
    try {
        if (name.isEmpty())
            name = QDir::toNativeSeparators(prompts().open_file_name(
                this, tr("Open database"), current_path_,
                QStringLiteral("%1;;%2").arg(database_filter_, data_file_filter_), nullptr));
        if (name.isEmpty()) return;
        // Reopening the open file closes it first: the tree must not point into it meanwhile.
        reopening = same_file(name, db.file_name());
        if (reopening) {
            release_views(nullptr);
            detach_tree();
        }
        {
            progress_dlg progress(this);
            progress.setWindowTitle(tr("Database opening..."));
            db.open(to_path(name), &progress);
        }
        show_at_first();
        if (!db.open_warning().empty()) show_warning(this, QString::fromStdWString(db.open_warning()));
    } catch (const std::exception& e) {
        show_open_failure(this, e, name);
        if (!name.isEmpty() && db.is_open() && same_file(name, db.file_name())) {
            // The new file failed half-way through loading its devices: the
            // database holds it with the devices loaded so far, and the
            // window shows those rather than the old archive's tree.
            show_at_first();
        } else if (reopening || !db.is_open()) {
            release_views(nullptr);
            detach_tree();
            db.close();
            show_no_archive();
        }
        // Otherwise the previous archive is still open and still shown.
    }
}

void main_window::reopen_changed(const QString& path, const node_path& chosen, const std::vector<node_path>& expanded) {
    database& db = database::instance();
    // Whatever the path holds now (the file may be gone, or another one),
    // nothing of the archive as it was stays shown.
    release_views(nullptr);
    detach_tree();
    try {
        progress_dlg progress(this);
        progress.setWindowTitle(tr("Database opening..."));
        db.open(to_path(path), &progress);
    } catch (const std::exception& e) {
        // The previous archive, still open, is no longer the file at its
        // path: showing it would read a file that is gone or another one.
        db.close();
        show_no_archive();
        show_open_failure(this, e, path);
        return;
    }
    show_opened(path);
    for (const node_path& p : expanded)
        if (const QModelIndex i = index_at(p); i.isValid()) tree_->expand(i);
    const QModelIndex node = index_at(chosen);
    const QString reopened = QStringLiteral("Файл БД %1 изменён другой программой: открыт заново").arg(path);
    if (chosen.empty() || node.isValid()) {
        statusBar()->showMessage(reopened);
    } else {
        QStringList names;
        for (const node_step& step : chosen) names << step.name;
        statusBar()->showMessage(
            QStringLiteral("%1; узла «%2» в нём больше нет").arg(reopened, names.join(QLatin1Char('/'))));
    }
    // No node chosen (the tree had none current): the first, as a plain open.
    const QModelIndex shown = chosen.empty() ? model_->index(0, 0) : node;
    if (shown.isValid()) {
        for (QModelIndex up = shown.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
        tree_->setCurrentIndex(shown);
    } else {
        show_unit_editor(QModelIndex());
    }
    update_actions();
    if (!db.open_warning().empty()) show_warning(this, QString::fromStdWString(db.open_warning()));
}

main_window::node_path main_window::path_of(const QModelIndex& index) const {
    node_path path;
    if (!model_) return path;
    for (QModelIndex i = index; i.isValid(); i = i.parent()) {
        const QString name = i.data().toString();
        const int kind = model_->unit_of(i)->kind();
        int nth = 0;
        for (int row = 0; row < i.row(); ++row) {
            const QModelIndex before = i.siblingAtRow(row);
            if (model_->unit_of(before)->kind() == kind && before.data().toString() == name) ++nth;
        }
        path.insert(path.begin(), {kind, name, nth});
    }
    return path;
}

QModelIndex main_window::index_at(const node_path& path) const {
    QModelIndex at;
    if (!model_) return at;
    for (const node_step& step : path) {
        QModelIndex found;
        int nth = 0;
        for (int row = 0; row < model_->rowCount(at) && !found.isValid(); ++row) {
            const QModelIndex child = model_->index(row, 0, at);
            if (model_->unit_of(child)->kind() == step.kind && child.data().toString() == step.name &&
                nth++ == step.nth)
                found = child;
        }
        if (!found.isValid()) return {};
        at = found;
    }
    return at;
}

void main_window::on_close_database() {
    guarded(this, [&] {
        release_views(nullptr);
        detach_tree();
        database::instance().close();
        show_no_archive();
    });
}

void main_window::show_no_archive() {
    show_page(empty_->widget());
    reset_project_model();
    set_current_path(QString());
    setWindowModified(false);
    tree_->setCurrentIndex(model_->index(0, 0));
    // The tree had no current node to change from, so nothing else clears
    // the closed archive's device from the status line.
    update_status(QModelIndex());
    setWindowTitle(window_title());
    update_actions();
}

void main_window::reset_trends_view() {
    std::set<view_editor*> views;
    for (auto& [type, view] : editors_) views.insert(view);
    for (view_editor* v : views) v->remove_unit(nullptr, true);
}

void main_window::release_views(const unit* forget) {
    std::set<view_editor*> views{empty_};
    for (auto& [type, view] : editors_) views.insert(view);
    for (view_editor* v : views) {
        v->set_unit(nullptr);
        v->remove_unit(forget, true);
    }
}

void main_window::detach_tree() {
    static device_list no_devices;
    auto* m = new project_model(this, &no_devices);
    replace_model(tree_, m);
    model_ = m;
}

void main_window::on_clean_data() {
    const QModelIndex index = tree_->currentIndex();
    if (!index.isValid() || refuse_writing(this)) return;
    const QString title = tr("Clean data confirmation");
    const auto ask = [&](const QString& text, QMessageBox::StandardButtons buttons) {
        return prompts().question(this, title, text, buttons, QMessageBox::No);
    };
    const auto yes_no = QMessageBox::Yes | QMessageBox::No;
    database& db = database::instance();
    const QString box_title = QStringLiteral("Очистка данных");
    try {
        unit* u = model_->unit_of(index);
        // The box of the whole command, shown before the first question. The
        // events and statistics deletes go on a thread of their own while it
        // moves, and may be stopped there until their commit; the trends are
        // cleared one commit each, so none of theirs may.
        auto progress = std::make_unique<progress_dlg>(this);
        progress->setWindowTitle(box_title);
        const auto step = [&](const QString& label) {
            progress->unstoppable_step(label.toStdString());
        };
        const auto clear_trend = [&](trend_record& record) {
            wait_cursor busy;
            db.clear_trend_data(record, false);
        };

        bool compact = false;
        if (auto* d = dynamic_cast<device*>(u)) {
            if (ask(tr("Are you sure you want do remove selected device's events archieve?"), yes_no) ==
                QMessageBox::Yes) {
                db.delete_events_before(*d, -1, progress.get());
                show_unit_editor(index);
            }
        } else if (auto* all = dynamic_cast<trend_groups*>(u)) {
            if (ask(tr("Are you sure you want do remove all trend's data of selected device?"), yes_no) ==
                QMessageBox::Yes) {
                for (trend_record& r : all->records) {
                    step(QStringLiteral("Тренд '%1'").arg(QString::fromStdWString(r.caption())));
                    clear_trend(r);
                }
                show_unit_editor(index);
                compact = true;
            }
        } else if (auto* group = dynamic_cast<trend_group*>(u)) {
            bool yes_to_all = false;
            for (trend_unit& t : *group) {
                step(QStringLiteral("Тренд '%1'").arg(trimmed_name(t)));
                auto answer = QMessageBox::Yes;
                if (!yes_to_all) {
                    answer = ask(tr("Are you sure you want do remove data of '%1' trend?").arg(trimmed_name(t)),
                                 QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel);
                    if (answer == QMessageBox::Cancel) break;
                    yes_to_all = answer == QMessageBox::YesToAll;
                }
                if (answer == QMessageBox::Yes || answer == QMessageBox::YesToAll) {
                    if (trend_record* r = record_of(t)) {
                        clear_trend(*r);
                        compact = true;
                    }
                }
            }
            show_unit_editor(index);
        } else if (auto* t = dynamic_cast<trend_unit*>(u)) {
            if (ask(tr("Are you sure you want do remove data of '%1' trend?").arg(trimmed_name(*t)), yes_no) ==
                QMessageBox::Yes) {
                if (trend_record* r = record_of(*t)) clear_trend(*r);
                show_unit_editor(index);
                compact = true;
            }
        } else if (auto* stats = dynamic_cast<statistics*>(u)) {
            if (ask(tr("Are you sure you want do remove all statistics data of selected device?"), yes_no) ==
                QMessageBox::Yes) {
                db.clear_stat_data(*stats, -1, timestamp(), timestamp(), -1, progress.get());
                show_unit_editor(QModelIndex());
            }
        } else if (auto* channel = dynamic_cast<stat_channel*>(u)) {
            // A channel without a configuration channel is named by its number.
            if (ask(tr("Are you sure you want do remove statistics data of '%1' channel?").arg(trimmed_name(*channel)),
                    yes_no) == QMessageBox::Yes) {
                const device* d = device_of(channel);
                auto part = d ? d->get_statistics() : nullptr;
                if (part) {
                    db.clear_stat_data(*part, channel->id, timestamp(), timestamp(), -1, progress.get());
                    show_unit_editor(QModelIndex());
                }
            }
        }
        if (compact) {
            try {
                db.vacuum(progress.get());
            } catch (const database::vacuum_failed& e) {
                progress.reset();
                show_warning(this, e);
            }
        }
    } catch (const unit::interrupt_exception&) {
        // Stopped before the commit: the deletes were rolled back.
        tell_stopped(this, box_title, QStringLiteral("Очистка данных прервана пользователем: данные не изменены"));
    } catch (const std::exception& e) {
        show_write_failure(this, e);
    }
}

// ---- devices

void main_window::on_new_device() {
    database& db = database::instance();
    if (!db.is_open() || refuse_writing(this)) return;
    const int n = static_cast<int>(db.devices().size());
    device_prop_dialog dialog(this);
    dialog.set_values({tr("Device %1").arg(n + 1), tr("Unknown")});
    if (prompts().exec(dialog) != QDialog::Accepted) return;
    try {
        model_->begin_insert_rows(QModelIndex(), n, n);
        try {
            db.add_device(dialog.values().first.toStdWString());
        } catch (...) {
            // Nothing may be announced that the list does not hold: the tree
            // is rebuilt from the list as it now stands.
            reset_project_model();
            throw;
        }
        model_->end_insert_rows();
        tree_->setCurrentIndex(model_->index(n, 0));
    } catch (const std::exception& e) {
        show_write_failure(this, e);
    }
    update_actions();
}

void main_window::on_remove_device() {
    const QModelIndex index = tree_->currentIndex();
    device* d = index.isValid() ? device_of(model_->unit_of(index)) : nullptr;
    const int row = d ? d->index_in_parent() : -1;
    if (row != -1 && !refuse_writing(this) &&
        prompts().question(this, tr("Confirmation of device deletion"),
                           tr("Are you sure you want to delete the device '%1' from database?")
                               .arg(QString::fromStdWString(d->name())),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes) {
        auto trends = d->get_trend_groups();
        const bool compact = trends && !trends->records.empty();
        const QString name = QString::fromStdWString(d->name());
        const QString title = QStringLiteral("Удаление устройства");
        // The views let go of the device before it is released.
        release_views(d);
        model_->begin_remove_rows(QModelIndex(), row, row);
        try {
            std::optional<database::vacuum_failed> not_compacted;
            {
                // The deletes go on a thread of their own while the box
                // moves; they may be stopped until their commit.
                progress_dlg progress(this);
                progress.setWindowTitle(title);
                statusBar()->showMessage(QStringLiteral("Освобождение места на диске..."));
                // However the removal ends, the message does not outlive it.
                const auto done = qScopeGuard([this] { statusBar()->clearMessage(); });
                try {
                    database::instance().delete_device(*d, compact, &progress);
                } catch (const database::vacuum_failed& e) {
                    // The device is gone from the file and the list alike.
                    not_compacted = e;
                }
            }
            model_->end_remove_rows();
            if (not_compacted) show_warning(this, *not_compacted);
        } catch (const unit::interrupt_exception&) {
            // Stopped before the commit: the file and the list keep the device.
            reset_project_model();
            tell_stopped(this, title,
                         QStringLiteral("Удаление устройства '%1' прервано пользователем: данные не изменены").arg(name));
        } catch (const std::exception& e) {
            // The list may or may not have lost the device: the tree follows the list.
            reset_project_model();
            show_write_failure(this, e);
        }
        show_unit_editor(QModelIndex());
    }
    update_actions();
}

void main_window::on_properties() {
    const QModelIndex index = tree_->currentIndex();
    if (!index.isValid()) return;
    unit* u = model_->unit_of(index);
    database& db = database::instance();
    // An archive that may only be read still shows its properties.
    const QString refusal = write_refusal_text();
    const auto run = [&](prop_dialog& dialog) {
        if (!refusal.isEmpty()) dialog.show_only(refusal);
        return prompts().exec(dialog) == QDialog::Accepted && refusal.isEmpty();
    };
    if (auto* d = dynamic_cast<device*>(u)) {
        const QString old_name = QString::fromStdWString(d->name());
        device_prop_dialog dialog(this);
        dialog.set_values({old_name, QString::fromStdWString(d->model_name())});
        if (!run(dialog)) return;
        const QString name = dialog.values().first;
        if (name == old_name) return;
        d->set_name(name.toStdWString());
        try {
            db.rename_device(*d);
        } catch (const std::exception& e) {
            // The tree keeps showing what the archive holds.
            d->set_name(old_name.toStdWString());
            show_write_failure(this, e);
        }
        on_unit_changed(*d);
    } else if (auto* t = dynamic_cast<trend_unit*>(u)) {
        trend_record* record = record_of(*t);
        if (!record) return;
        const QString old_text = shown_description(record->descr, record->info.name);
        trend_prop_dialog dialog(this, *record);
        if (!run(dialog) || dialog.description() == old_text) return;
        const std::wstring old_descr = record->descr;
        record->descr = dialog.description().toStdWString();
        try {
            db.set_trend_descr(*record);
        } catch (const std::exception& e) {
            record->descr = old_descr;
            // The edit is lost: say so, as a rename does.
            show_write_failure(this, e);
        }
        on_unit_changed(*t);
    } else if (auto* g = dynamic_cast<trend_group*>(u)) {
        const QString old_text = shown_description(g->descr, g->group_name);
        trend_group_prop_dialog dialog(this, *g);
        if (!run(dialog) || dialog.description() == old_text) return;
        const device* d = device_of(g);
        if (!d) return;
        const std::wstring old_descr = g->descr;
        g->descr = dialog.description().toStdWString();
        try {
            db.set_trend_group_descr(*g, d->id);
        } catch (const std::exception& e) {
            g->descr = old_descr;
            // The edit is lost: say so, as a rename does.
            show_write_failure(this, e);
        }
        on_unit_changed(*g);
    }
}

// ---- the project tree

namespace {

// The selection's one index, or invalid unless exactly one is selected.
QModelIndex single_selected(QTreeView* tree) {
    const QModelIndexList selected = tree->selectionModel() ? tree->selectionModel()->selectedIndexes()
                                                            : QModelIndexList();
    return selected.size() == 1 ? selected.front() : QModelIndex();
}

void jump(QTreeView* tree, const QModelIndex& target) {
    if (target.isValid()) tree->setCurrentIndex(target);
}

}  // namespace

void main_window::jump_to_parent() {
    const QModelIndex i = single_selected(tree_);
    if (i.isValid()) jump(tree_, i.parent());
}

void main_window::jump_to_first_child() {
    const QModelIndex i = single_selected(tree_);
    if (i.isValid()) jump(tree_, i.model()->index(0, 0, i));
}

void main_window::jump_to_next_sibling() {
    const QModelIndex i = single_selected(tree_);
    if (i.isValid()) jump(tree_, i.sibling(i.row() + 1, i.column()));
}

void main_window::jump_to_prev_sibling() {
    const QModelIndex i = single_selected(tree_);
    if (i.isValid()) jump(tree_, i.sibling(i.row() - 1, i.column()));
}

void main_window::on_activate(const QModelIndex& index) {
    const auto* source = qobject_cast<const unit_model*>(index.model());
    if (!source || !model_) return;
    tree_->setCurrentIndex(model_->index_of(source->unit_of(index)));
}

void main_window::on_unit_begin_resize(bool grow, unit const& u, int start, int end) {
    if (!model_) return;
    const QModelIndex idx = model_->index_of(&u);
    if (grow)
        model_->begin_insert_rows(idx, start, end);
    else
        model_->begin_remove_rows(idx, start, end);
}

void main_window::on_unit_end_resize(bool grow, unit const& u) {
    if (!model_) return;
    const QModelIndex idx = model_->index_of(&u);
    if (grow)
        model_->end_insert_rows();
    else
        model_->end_remove_rows();
    tree_->expand(idx);
}

void main_window::on_unit_changed(unit const& u) {
    if (!model_) return;
    const QModelIndex idx = model_->index_of(&u);
    tree_->update(idx);
    update_status(idx);
}

void main_window::on_unit_pasted(unit const& u) {
    if (!model_) return;
    const QModelIndex idx = model_->index_of(&u);
    tree_->collapse(idx);
    show_unit_editor(idx);
}

void main_window::on_begin_reset_model() {
    if (model_) model_->begin_reset();
}

void main_window::on_end_reset_model() {
    if (model_) model_->end_reset();
}

// ---- reading a device

void main_window::on_read_device() { read_device_command(*this); }

// ---- settings (an action that does nothing) and the about box

void main_window::settings() {}
void main_window::about() {
    about_dlg box(this);
    prompts().exec(box);
}
