#pragma once
// The channel alias map dialog: the channels of a device with their
// descriptions and editable names, which can also be loaded from and saved
// to a map file (".cmp") or, for the orvan300 family, taken from a device
// configuration file (".ocf300").
//
// The dialog edits its own copy of the channels. The caller runs it and, when
// it was accepted, takes `channels` as the device configuration's channel
// list:
//
//   map_dlg dlg(parent, dev);
//   if (prompts().exec(dlg) == QDialog::Accepted)
//       dev.get_configuration()->channels = dlg.channels;

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "database/xml.h"
#include "gui/channel_map_file.h"

class QTableWidget;
class device;

class map_dlg : public QDialog {
    Q_OBJECT
public:
    // Copies the channels of the device's configuration; a device without
    // a configuration part shows no channels.
    map_dlg(QWidget* parent, const device& dev);

    // The table from the copy. An orvan_velt device shows only the record
    // at position 0 and, by its variant, its outputs; every other device
    // one row per record.
    void fill_table();
    // The names typed into the table into the copy.
    void apply_table();
    // The first channel of the copy with that number, or null.
    configuration::channel* find_channel_by_number(std::int32_t number);
    // Takes the panel captions of one section of a configuration file under
    // root as the names of the matching channels.
    static void read_section(channel_list& channels, xml::node root, std::int32_t first, std::int32_t per_group,
                             const char* section, const char* group, const char* item);

    // The dialog's own copy of the channels, in the configuration's order;
    // read it after the dialog was accepted.
    channel_list channels;

public slots:
    void on_open_map();
    void on_save_map();
    void on_open_cnf();
    // The names typed in reach the copy, then the dialog closes.
    void accept() override;

private:
    using file_reader = void (*)(const std::string& path, const device& d, channel_list& channels);
    // Asks for a file and reads it into the copy; failures in the error box.
    void open_file(const QString& caption, const QString& filter, file_reader read);
    void set_cell(int row, int column, const std::wstring& text, std::size_t position);

    const device& device_;
    QTableWidget* inputs_list_;
    // The orvan_velt variant when the device is one (-1: its mod names none).
    std::optional<int> velt_variant_;
};
