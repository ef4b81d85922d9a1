#pragma once
// After a device read: the trends whose colour in the archive differs from
// the colour the controller brought, one row each with both colours, and the
// choice between the two per row or for all rows.

#include <QDialog>

#include <map>
#include <string>
#include <utility>

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class device;

// Colour-scheme key (JSON pointer text) → (colour in the archive, colour in the device).
using color_conflicts = std::map<std::string, std::pair<std::string, std::string>>;

class colors_conflict_dlg : public QDialog {
    Q_OBJECT
public:
    enum outcome { keep = 0, apply = 1, device_colors = 2 };

    colors_conflict_dlg(QWidget* parent, const device& d, const color_conflicts& conflicts);

    // The colour "Apply" recorded for the key; empty when none was.
    std::string selected_color(const std::string& key) const;

    QTreeWidget* colors_tree;
    QPushButton* keep_button;
    QPushButton* use_device_button;
    QPushButton* ok_button;

public slots:
    void item_clicked(const QModelIndex& index);
    void apply_colors();
    void keep_db_colors();
    void use_device_colors();

private:
    void fill(const color_conflicts& conflicts);
    QTreeWidgetItem* find_group_item(const QString& key) const;

    const device& device_;
    std::map<std::string, std::string> colors;
};
