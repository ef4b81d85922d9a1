#pragma once
// The desktop device read: the read-device wizard on a copy of the device,
// then one step per archive, each with its own connection, progress dialog
// and retry box, each storing what it read before the next begins; then the
// trend colours are compared and the archive is checkpointed.

#include <QMessageBox>
#include <QString>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/protocol.h"
#include "core/trend_data.h"
#include "gui/prompt.h"

class QWidget;
class device;
class main_window;

// Shared by the steps of one read.
struct read_options {
    // Once set, every failed transaction of this read is repeated without asking.
    bool repeat_always = false;
    bool statistics = true;
};

template <class Error>
class error_dlg;

// Asks whether a transaction that failed all its attempts is tried again.
template <>
class error_dlg<protocol::error> : public error_hook<protocol::error> {
public:
    // Thrown by "Cancel": the read ends without a message.
    struct terminated {};

    error_dlg(QWidget* parent, QString title, bool* repeat_always)
        : parent_(parent), title_(std::move(title)), repeat_always_(repeat_always) {}

    bool handle(const protocol::error& e) override;

private:
    QWidget* parent_;
    QString title_;
    bool* repeat_always_;
};

// Each step calls this with its title as it starts (tests follow the steps).
extern std::function<void(const QString& step)> read_step_observer;

// The steps; each does nothing for a device without that part.
void read_configuration(QWidget* parent, device& d, read_options& options);
void read_events(QWidget* parent, device& d, read_options& options, bool system);
// The trend list (when the wizard did not read it), the merge into the stored
// device, then the data of the selected trends. selection is in the order of
// the copy's trend records.
void read_trends(main_window& w, device& stored, device& copy, const std::vector<trend_selection>& selection,
                 read_options& options);
void read_statistics(QWidget* parent, device& d, read_options& options);

// Brings the stored device's trend records into line with the copy's, asking
// before a changed trend loses its data. false: a device has no trends part,
// or the user cancelled. The numbers of changed trends the user kept go to
// declined.
bool merge_trends(main_window& w, device& stored, device& copy, std::set<std::int32_t>* declined = nullptr);
// Whether a changed colour at the scheme path is put to the user: not for
// an ungrouped trend the copy still lists.
bool is_color_conflict(const device& copy, const std::string& path);
// Takes the copy's colours into the stored scheme (conflicts asked) and stores it.
void merge_color_schemes(QWidget* parent, device& stored, const device& copy);

// The "Read data..." command.
void read_device_command(main_window& w);
