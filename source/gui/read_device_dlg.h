#pragma once
// The read-device wizard: how the controller is reached (page 1, which also
// identifies it and gives the device copy its model) and what is to be read
// of it (page 2). The wizard works on a device copy that the caller keeps
// alive; the caller reads the flags and the trend selection after "Extract".

#include <QStyledItemDelegate>
#include <QWizard>
#include <QWizardPage>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/trend_data.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class CheckBoxHeader;
class device;
class exch_param_page;
class read_device_page;
class trend_record;

// "007" → "7"; "000" and "" → "0".
QString strip_leading_zeros(const QString& text);
// Each dot-separated part without leading zeros; a part above 255 becomes 255.
QString normalize_ip(const QString& text);

// The program-wide date-time text of the wizard's editors.
extern const QString date_time_format;

class read_device_dlg : public QWizard {
    Q_OBJECT
public:
    read_device_dlg(QWidget* parent, device* d);

    exch_param_page* first_page() const { return first_page_; }
    read_device_page* second_page() const { return second_page_; }
    device* dev() const { return device_; }

    bool read_events = true;
    bool read_trends = true;
    bool read_statistics = true;
    bool repeat_on_errors = false;
    std::vector<trend_selection> selection;

private:
    exch_param_page* first_page_;
    read_device_page* second_page_;
    device* device_;
};

class exch_param_page : public QWizardPage {
    Q_OBJECT
public:
    using modifiers_reader = std::function<Qt::KeyboardModifiers()>;
    using ports_reader = std::function<std::deque<std::string>()>;

    explicit exch_param_page(read_device_dlg* wizard);
    void initializePage() override;
    bool validatePage() override;
    void update_controls();

    // Where the page learns of held keys and of the machine's serial ports
    // (tests put their own in).
    modifiers_reader modifiers;
    ports_reader ports;

    QComboBox* data_source;
    QLineEdit* dat_file_path;
    QPushButton* dat_file_butt;
    QGroupBox* interface_group;
    QRadioButton* rs485;
    QRadioButton* ethernet;
    QGroupBox* interface_settings_group;
    QLineEdit* ipaddress;
    QComboBox* port;
    QCheckBox* use_addr;
    QSpinBox* net_number;
    QSpinBox* timeout;

public slots:
    void on_datfile_butt(bool);

private:
    // The entries as settings, or a refusal shown to the user (false).
    bool collect(struct connection_settings& s);
    void identify();
    read_device_dlg* wizard_;
};

class read_device_page : public QWizardPage {
    Q_OBJECT
public:
    explicit read_device_page(read_device_dlg* wizard);
    void initializePage() override;
    bool validatePage() override;

    void fill_trend_list();
    void add_trend_item(const trend_record& r);
    void update_header_check();

    QCheckBox* read_log;
    QCheckBox* read_trends;
    QGroupBox* trend_list_group;
    QTreeWidget* trend_list;
    CheckBoxHeader* header;
    QPushButton* change_map_button;
    QCheckBox* read_stat;
    QCheckBox* repeat_on_error;

public slots:
    void on_select_trends(bool checked);
    void trend_checked(const QModelIndex& index);
    void header_checked(bool isChecked);
    void change_map();

private:
    read_device_dlg* wizard_;
};

// Whether "Change map..." is offered for the device's model.
bool has_fixed_channel_set(const device& d);

// Edits the Begin and End cells of the wizard's trend list within the trend's
// recorded range and the other end of the selection.
class DateTimeEditorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
