/*
 * Brings a stored device's trend list in line with one read from the device, matching records by
 * info.num. Matched records are updated in place and new ones appended, then those absent from the
 * read list are deleted, and finally the groups are replaced and written to the database.
 */
#include "shell/trend_merge.h"

#include "core/device.h"
#include "core/trend.h"
#include "core/trend_change.h"
#include "database/database.h"

bool merge_trend_list(device& stored, const device& read, const trend_merge_hooks& hooks) {
    const auto target = stored.get_trend_groups();
    const auto source = read.get_trend_groups();
    if (!target || !source) return false;
    database& db = database::instance();

    for (const trend_record& fresh : source->records) {
        trend_record* record = target->find_record(fresh.info.num);
        if (record) {
            const std::string change = describe_trend_changes(record->info, fresh.info);
            if (!change.empty()) {
                const changed_trend answer = hooks.ask ? hooks.ask(*record, fresh, change) : changed_trend::replace;
                // Cancelling skips the removal, group and write steps, but records handled earlier
                // in the loop keep their new info and pages in memory.
                if (answer == changed_trend::cancel) return false;
                if (answer == changed_trend::keep) continue;
                if (hooks.clear_data)
                    hooks.clear_data(*record);
                else
                    db.clear_trend_data(*record, false);
            }
        } else {
            target->records.items.emplace_back(&stored, fresh.id);
            record = &target->records.items.back();
        }
        record->info = fresh.info;
        record->assign_pages(fresh.fat);
    }

    // Every read number is now in target, so a larger size means leftovers: stored 1,2,3 and read
    // 2,3,4 gives 4 against 3, and 1 goes.
    if (target->records.size() != source->records.size()) {
        auto& records = target->records.items;
        for (auto it = records.begin(); it != records.end();) {
            if (source->find_record(it->info.num)) {
                ++it;
                continue;
            }
            db.delete_trend(*it, false);
            it = records.erase(it);
        }
    }

    if (hooks.before_groups) hooks.before_groups();
    target->groups = source->groups;
    target->ungrouped = source->ungrouped;
    for (std::size_t i = 0; i < target->child_count(); ++i) target->link_child(i);
    target->refresh();
    // Colours already stored win over the read ones.
    if (target->colors.is_null()) target->colors.set_text(source->colors.text());
    if (hooks.after_groups) hooks.after_groups();
    db.write_trend_groups(*target);
    return true;
}
