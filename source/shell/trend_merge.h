#pragma once
// Brings the stored device's trend list into line with the list just read
// from the controller: trends whose recording changed lose their stored data
// (the console without asking, the desktop program after asking), new trends
// are added, vanished ones are deleted with their data, the groups are taken
// over; the result is written.

#include <functional>
#include <string>

class device;
class trend_record;

// What becomes of a stored trend whose recording parameters changed.
enum class changed_trend { replace, keep, cancel };

struct trend_merge_hooks {
    // Asked for each changed trend with the text naming the change; unset:
    // replace. keep leaves the stored trend as it is; cancel ends the merge.
    std::function<changed_trend(const trend_record& stored, const trend_record& read, const std::string& change)> ask;
    // Clears a replaced trend's stored data; unset: at once.
    std::function<void(trend_record& stored)> clear_data;
    // Around the take-over of the groups, while the project tree must not
    // look at them.
    std::function<void()> before_groups;
    std::function<void()> after_groups;
};

// false (nothing stored) when either device has no trends part or the merge
// was cancelled.
bool merge_trend_list(device& stored, const device& read, const trend_merge_hooks& hooks = {});
