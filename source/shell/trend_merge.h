#pragma once
// Brings the stored device's trend list into line with the list just read
// from the controller, without asking: trends whose recording changed lose
// their stored data, new trends are added, vanished ones are deleted with
// their data, the groups are taken over; the result is written.

class device;

// false (nothing changed) when either device has no trends part.
bool merge_trend_list(device& stored, const device& read);
