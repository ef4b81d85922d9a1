/*
 * Leads the user through two wizard pages: the first turns its controls into connection settings,
 * stores them in the device and identifies the controller; the second offers what the device then
 * turns out to have. Ticking the selective group reads the trend list over the stored connection.
 * Tree rows and selection elements are added in pairs, so one row number addresses the tree, the
 * trend records and the selection alike. The date delegate relies on that to write edited bounds
 * back. When the second page is accepted, its choices are copied into the wizard.
 */
#include "gui/read_device_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/configuration.h"
#include "core/connection_settings.h"
#include "core/device.h"
#include "core/event_log.h"
#include "core/model.h"
#include "core/qt_time.h"
#include "core/serial_ports.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "gui/application.h"
#include "gui/check_box_header.h"
#include "gui/map_dlg.h"
#include "gui/progress_dlg.h"
#include "gui/prompt.h"
#include "gui/wait_cursor.h"

// Cell texts are written with this format and parsed back with it when an editor opens, so both
// directions must go on sharing it.
const QString date_time_format = QStringLiteral("dd.MM.yyyy HH:mm:ss");

namespace {

QLabel* right_label(const QString& text, QWidget* buddy = nullptr) {
    auto* l = new QLabel(text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setIndent(22);
    if (buddy) l->setBuddy(buddy);
    return l;
}

// A part that is not a number counts as 0.
unsigned part_value(const QString& part) {
    bool ok = false;
    const qulonglong v = part.toULongLong(&ok, 10);
    // Clamped before the cast, because a plain narrowing would wrap: 4294967296 would become 0 and
    // pass for a valid address part.
    return ok ? static_cast<unsigned>(std::min<qulonglong>(v, 0xFFFFFFFFu)) : 0u;
}

QString time_text(timestamp t) { return timestamp_to_qdatetime(t).toString(date_time_format); }

// The whole text selected with the cursor at its start.
void select_from_start(QLineEdit* edit) {
    const int length = static_cast<int>(edit->displayText().size());
    // A negative length selects backwards, which leaves the cursor at position 0. The length comes
    // from the displayed text because the mask's dots and blanks take up positions too.
    edit->setSelection(length, -length);
}

// The address field. Under its mask, typing overwrites the characters
// in place, so an address typed into the middle of an old one would keep
// pieces of it: taking the focus selects the whole text, and what the user
// types replaces it.
class address_edit : public QLineEdit {
protected:
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        select_from_start(this);
        // Qt gives the focus before it delivers the press that caused it. The flag lets the press
        // handler recognise that one click, which would otherwise drop the selection just made.
        focus_click_ = e->reason() == Qt::MouseFocusReason;
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The click that brought the focus keeps the selection; later
        // clicks place the cursor as usual.
        if (focus_click_ && e->button() == Qt::LeftButton) {
            focus_click_ = false;
            e->accept();
            return;
        }
        // Another button also clears the flag, so that a later left click is not swallowed.
        focus_click_ = false;
        QLineEdit::mousePressEvent(e);
    }

private:
    bool focus_click_ = false;
};

// The address the field starts with: empty when none is stored (an
// untouched field is stored as 0.0.0.0).
QString shown_address(const std::string& host) {
    return host.empty() || host == "0.0.0.0" ? QString() : QString::fromStdString(host);
}

}  // namespace

// "010" gives "10"; "000" and an empty text both give "0", so the result is never empty.
QString strip_leading_zeros(const QString& text) {
    int i = 0;
    while (i < text.size() && text[i] == QLatin1Char('0')) ++i;
    const QString rest = text.mid(i);
    return rest.isEmpty() ? QStringLiteral("0") : rest;
}

QString normalize_ip(const QString& text) {
    QStringList parts = text.split(QLatin1Char('.'));
    for (QString& p : parts) p = part_value(p) > 255 ? QStringLiteral("255") : strip_leading_zeros(p);
    return parts.join(QLatin1Char('.'));
}

// Decides whether the second page enables its map button. A model whose family is not recognised
// counts as having no fixed set.
bool has_fixed_channel_set(const device& d) {
    const auto family = identify_family(d.mod());
    if (!family) return false;
    switch (*family) {
    case model_family::orvan45uk:
    case model_family::orvan45c:
    case model_family::orvan_velt:
    case model_family::orvan300_processor:
    case model_family::orvan300_processor_321:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- read_device_dlg

read_device_dlg::read_device_dlg(QWidget* parent, device* d)
    : QWizard(parent), first_page_(new exch_param_page(this)), second_page_(new read_device_page(this)), device_(d) {
    setWindowModality(Qt::ApplicationModal);
    resize(603, 528);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setSizeGripEnabled(false);
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    setTitleFormat(Qt::AutoText);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QApplication::translate("read_dialog", "Exchange parameters"));
    // The pages get ascending ids in the order they are added, and the wizard walks them in that
    // order. The connection page must come first because the second page is filled from the
    // identified device.
    addPage(first_page_);
    addPage(second_page_);
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        // The signal carries -1 when the wizard has no current page, for instance after a reset;
        // there is no title to take then.
        if (id == -1) return;
        if (QWizardPage* p = page(id)) setWindowTitle(p->windowTitle());
    });
    setButtonText(QWizard::FinishButton, tr("Extract"));
}

// ---------------------------------------------------------------- exch_param_page

exch_param_page::exch_param_page(read_device_dlg* wizard)
    : QWizardPage(wizard),
      modifiers([] { return QApplication::keyboardModifiers(); }),
      ports([] { return serial_ports(); }),
      wizard_(wizard) {
    setWindowTitle(QApplication::translate("exch_params_page", "Exchange parameters"));
    setTitle(tr("Exchange with contoller parameters"));
    setSubTitle(tr("Setting exchange with controller parameters."));
    resize(733, 385);

    auto* top = new QGridLayout;
    top->setHorizontalSpacing(7);
    data_source = new QComboBox;
    data_source->setObjectName(QStringLiteral("data_source"));
    auto* source_label = new QLabel(QApplication::translate("exch_params_page", "Data source"));
    source_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(source_label, 0, 0);
    top->addWidget(data_source, 0, 1, 1, 2);
    dat_file_path = new QLineEdit;
    dat_file_path->setObjectName(QStringLiteral("dat_file_path"));
    auto* path_label = right_label(QApplication::translate("exch_params_page", "File path"));
    path_label->setFrameShape(QFrame::NoFrame);
    dat_file_butt = new QPushButton(QApplication::translate("exch_params_page", "..."));
    dat_file_butt->setObjectName(QStringLiteral("dat_file_butt"));
    dat_file_butt->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    top->addWidget(path_label, 1, 0);
    top->addWidget(dat_file_path, 1, 1);
    top->addWidget(dat_file_butt, 1, 2);

    interface_group = new QGroupBox(QApplication::translate("exch_params_page", "Interface"));
    interface_group->setObjectName(QStringLiteral("interface_group"));
    rs485 = new QRadioButton(QApplication::translate("exch_params_page", "&RS-485"));
    rs485->setObjectName(QStringLiteral("rs485"));
    ethernet = new QRadioButton(QApplication::translate("exch_params_page", "&Ethernet"));
    ethernet->setObjectName(QStringLiteral("ethernet"));
    auto* radios = new QHBoxLayout(interface_group);
    radios->addWidget(rs485);
    radios->addWidget(ethernet);

    interface_settings_group = new QGroupBox(QApplication::translate("exch_params_page", "Interface settings"));
    interface_settings_group->setObjectName(QStringLiteral("interface_settings_group"));
    auto* form = new QFormLayout(interface_settings_group);
    ipaddress = new address_edit;
    ipaddress->setObjectName(QStringLiteral("ipaddress"));
    ipaddress->setFont(QFont(QStringLiteral("Courier New"), 8));
    // In this mask a digit is allowed but not required, so parts may stay empty and an untouched
    // field still yields its three dots. collect() has to sort those cases out.
    ipaddress->setInputMask(QStringLiteral("000.000.000.000"));
    ipaddress->setPlaceholderText(QString());
    port = new QComboBox;
    port->setObjectName(QStringLiteral("port"));
    use_addr = new QCheckBox(QApplication::translate("exch_params_page", "&Use network address"));
    use_addr->setObjectName(QStringLiteral("use_addr"));
    net_number = new QSpinBox;
    net_number->setObjectName(QStringLiteral("net_number"));
    // Zero is left out because a stored address of 0 means that no network address is used; the
    // check box expresses that case.
    net_number->setRange(1, 31);
    timeout = new QSpinBox;
    timeout->setObjectName(QStringLiteral("timeout"));
    timeout->setRange(0, 1000000);
    timeout->setAccelerated(true);
    form->addRow(right_label(QApplication::translate("exch_params_page", "&TCP/IP Address"), ipaddress), ipaddress);
    form->addRow(right_label(QApplication::translate("exch_params_page", "&Port"), port), port);
    form->addRow(use_addr, net_number);
    form->addRow(right_label(QApplication::translate("exch_params_page", "Timeout, ms"), timeout), timeout);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(interface_group);
    layout->addWidget(interface_settings_group);
    layout->addStretch();

    connect(rs485, &QRadioButton::toggled, this, [this] { update_controls(); });
    connect(use_addr, &QCheckBox::toggled, this, [this] { update_controls(); });
    connect(data_source, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { update_controls(); });
    connect(ethernet, &QRadioButton::toggled, this, [this](bool on) {
        // The field must be enabled first, as a disabled widget cannot take the focus. The
        // selection is then made explicitly, since setFocus() brings no focus event when the field
        // already has the focus.
        update_controls();
        if (on) {
            ipaddress->setFocus();
            select_from_start(ipaddress);
        }
    });
    connect(dat_file_butt, &QPushButton::clicked, this, &exch_param_page::on_datfile_butt);
}

// Loads the controls from the connection stored in the device. It runs when the page is entered,
// so the port list and the device's abilities are looked up afresh.
void exch_param_page::initializePage() {
    const device& d = *wizard_->dev();
    const connection_settings& s = d.connection();
    {
        // Clearing and refilling would otherwise run update_controls() against a half-built list.
        const QSignalBlocker block(data_source);
        data_source->clear();
        data_source->addItem(QApplication::translate("exch_params_page", "Interface"), 1);
        // The number attached to an item, not its position, is compared with protocol::dat_file by
        // update_controls() and collect(), so this item must carry that value.
        data_source->addItem(QApplication::translate("exch_params_page", "File"), 3);
        data_source->setCurrentIndex(0);
        data_source->setEditable(false);
    }
    const bool files = d.supports_dat_file();
    // A combo box uses a standard item model by default, which lets a single entry be greyed. That
    // stops the user only; code can still select the entry, which is why the stored source is
    // checked against files again below.
    if (auto* model = qobject_cast<QStandardItemModel*>(data_source->model()))
        if (QStandardItem* item = model->item(1)) item->setEnabled(files);

    net_number->setRange(1, 31);
    // With a stored address of 0 the box is clamped to 1, but the check box beside it stays clear
    // and collect() writes 0 again.
    net_number->setValue(s.address);
    use_addr->setChecked(s.address != 0);

    port->clear();
    // Without any port a placeholder is shown and RS-485 cannot be picked by the user. Otherwise
    // the stored port is selected, or the first one if the stored port is no longer present.
    const std::deque<std::string> names = ports();
    if (names.empty()) {
        port->addItem(tr("<none>"));
        rs485->setEnabled(false);
        port->setCurrentIndex(0);
    } else {
        rs485->setEnabled(true);
        for (const std::string& n : names) port->addItem(QString::fromStdString(n));
        const int at = port->findText(QString::fromStdString(s.serial_port));
        port->setCurrentIndex(at < 0 ? 0 : at);
    }

    ipaddress->setText(shown_address(s.tcp_host));
    timeout->setRange(0, 1000000);
    timeout->setAccelerated(true);
    timeout->setValue(s.serial_timeout);
    dat_file_path->setText(QString::fromStdString(s.dat_file.string()));
    auto* files_model = new QFileSystemModel(dat_file_path);
    files_model->setRootPath(QString());
    files_model->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    delete dat_file_path->completer();
    dat_file_path->setCompleter(new QCompleter(files_model, dat_file_path));
    ethernet->setEnabled(d.supports_tcp());

    // A stored file source is restored only if this device supports it. RS-485 is checked all the
    // same, so that one interface is already chosen if the user switches back from the file.
    if (s.type == protocol::dat_file && files) {
        data_source->setCurrentIndex(1);
        rs485->setChecked(true);
    } else {
        data_source->setCurrentIndex(0);
        (s.use_tcp ? ethernet : rs485)->setChecked(true);
    }
    // Called explicitly because setting a button or an index to the state it already has emits no
    // signal, and the controls would keep their old state.
    update_controls();
}

// Derives the enabled state of the controls from the data source, the chosen interface and the
// address check box. For a file, disabling the two groups greys everything inside them, so the
// fields' own states need no change. The timeout is open for Ethernet only, the port for RS-485
// only.
void exch_param_page::update_controls() {
    const bool file = data_source->currentData().toInt() == protocol::dat_file;
    dat_file_path->setEnabled(file);
    dat_file_butt->setEnabled(file);
    interface_group->setEnabled(!file);
    interface_settings_group->setEnabled(!file);
    if (file) return;
    port->setEnabled(rs485->isChecked());
    ipaddress->setEnabled(ethernet->isChecked());
    timeout->setEnabled(ethernet->isChecked());
    net_number->setEnabled(use_addr->isChecked());
}

void exch_param_page::on_datfile_butt(bool) {
    const QString folder = QFileInfo(dat_file_path->text()).path();
    // The pattern becomes eepr*.dat; the extension is inserted separately and so stays out of the
    // translated text. A cancelled choice returns an empty name and leaves the path as it was.
    const QString name = prompts().open_file_name(this, tr("Open"), folder,
                                                  tr("Data files (eepr*%1)").arg(QStringLiteral(".dat")), nullptr);
    if (!name.isEmpty()) dat_file_path->setText(QDir::toNativeSeparators(name));
}

// Builds the settings from the controls and returns false after showing the reason if they cannot
// be used. By then s may be partly filled, so a caller must store it only when the result is true.
bool exch_param_page::collect(connection_settings& s) {
    auto refuse = [this](const QString& text) {
        show_critical(this, tr("Error"), text);
        return false;
    };
    // Starting from defaults keeps leftovers of the caller's object out of the result.
    s = connection_settings{};
    const Qt::KeyboardModifiers held = modifiers();
    // Both keys must be down at the moment the page is validated; Shift or Ctrl alone does
    // nothing.
    s.dump = (held & Qt::ShiftModifier) && (held & Qt::ControlModifier);
    s.address = use_addr->isChecked() ? static_cast<std::uint8_t>(net_number->value()) : 0;
    s.serial_port = port->currentText().toStdString();
    s.serial_timeout = timeout->value();
    s.use_tcp = ethernet->isChecked();

    if (s.use_tcp) {
        // Checked before normalising: a part above 255 is a typing error, not
        // 255. The refusals quote the address as typed, without the dots the
        // mask shows after the last part typed. A field left empty is the
        // address 0.0.0.0, which a read from the line refuses (below).
        QString address = ipaddress->text();
        address.remove(QLatin1Char(' '));
        // True when nothing but dots is left: the untouched field gives "...", three dots in three
        // characters. A completely empty text passes as well, 0 being equal to 0.
        if (address.count(QLatin1Char('.')) == address.size()) address = QStringLiteral("0.0.0.0");
        QString typed = address;
        while (typed.endsWith(QLatin1Char('.'))) typed.chop(1);
        for (const QString& part : address.split(QLatin1Char('.'))) {
            if (part.isEmpty())
                return refuse(
                    tr("Incomplete IP address %1.\nShould be four numbers in a range [0..255] separated by dots")
                        .arg(typed));
            if (part_value(part) > 255)
                return refuse(tr("Wrong token %1 in IP address %2.\nShould be in a range [0..255]").arg(part, typed));
        }
        s.tcp_host = normalize_ip(address).toStdString();
    } else {
        // Under RS-485 the greyed field is not used: whatever was left in it
        // neither blocks the page nor replaces the stored address.
        s.tcp_host = wizard_->dev()->connection().tcp_host;
    }
    // Taken over for either source, so a path typed earlier is shown again when the page is next
    // filled from the stored settings.
    s.dat_file = std::filesystem::path(dat_file_path->text().toStdString());

    if (data_source->currentData().toInt() == protocol::dat_file) {
        s.type = protocol::dat_file;
        if (dat_file_path->text().isEmpty()) return refuse(tr("Set the path to the data source"));
        std::error_code ec;
        // The overload with an error code does not throw. A path that cannot be examined is
        // refused just like one that is missing.
        if (!std::filesystem::exists(s.dat_file, ec) || ec) return refuse(tr("Data source is not exist"));
    } else {
        s.type = protocol::bus;
        if (!ethernet->isChecked() && port->currentText().isEmpty()) return refuse(tr("Select COM-port"));
        // 0.0.0.0 is no address: a connection to it reaches this machine.
        if (ethernet->isChecked() && s.tcp_host == "0.0.0.0") return refuse(tr("Set the IP address of the device"));
    }
    return true;
}

void exch_param_page::identify() {
    device& d = *wizard_->dev();
    const wait_cursor busy;
    {
        // The hooks are declared before the protocol, which receives their addresses, so they are
        // destroyed after it. The block ends the protocol's life before the version check.
        silent_hook hook;
        silent_error_hook<protocol::error> errors;
        const std::unique_ptr<protocol> p = make_protocol(d.connection(), &hook, &errors);
        if (!p) throw exception(L"Неизвестный тип соединения");
        // The second page takes its offers from the device, so the model must be set before that
        // page is initialised.
        d.set_mod(p->identify(), true);
    }
    model_version(d).check_supported();
}

bool exch_param_page::validatePage() {
    connection_settings s;
    if (!collect(s)) return false;
    // Stored before identify(), which builds its protocol from the device's settings rather than
    // from s. The settings stay in the device even if identification then fails and the page is
    // not left.
    wizard_->dev()->set_connection(s);
    // Shown here as the application would show it: no exception crosses the
    // wizard's button handling.
    return guarded(this, [this] { identify(); });
}

// ---------------------------------------------------------------- read_device_page

read_device_page::read_device_page(read_device_dlg* wizard) : QWizardPage(wizard), wizard_(wizard) {
    setWindowTitle(tr("Extract data "));
    setTitle(tr("Select data to retrieve from controller"));
    setSubTitle(tr("What will be read from the controller."));
    resize(698, 506);

    read_log = new QCheckBox(tr("Event archive"));
    read_log->setObjectName(QStringLiteral("read_log"));
    read_log->setChecked(true);
    read_trends = new QCheckBox(tr("Trends"));
    read_trends->setObjectName(QStringLiteral("read_trends"));
    read_trends->setChecked(true);
    trend_list_group = new QGroupBox(tr("Selectively..."));
    trend_list_group->setObjectName(QStringLiteral("trend_list_group"));
    trend_list_group->setCheckable(true);
    trend_list_group->setChecked(false);
    trend_list = new QTreeWidget;
    trend_list->setObjectName(QStringLiteral("trend_list"));
    header = new CheckBoxHeader(Qt::Horizontal, trend_list);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setDefaultAlignment(Qt::AlignLeft);
    header->setStretchLastSection(true);
    trend_list->setHeader(header);
    // The parent matters twice: the delegate finds the wizard by casting its parent, and the tree
    // does not take ownership of a delegate, so the wizard deletes it. With any other parent the
    // date cells would get no editor.
    trend_list->setItemDelegate(new DateTimeEditorDelegate(wizard));
    auto* group_layout = new QVBoxLayout(trend_list_group);
    group_layout->addWidget(trend_list);
    change_map_button = new QPushButton(tr("Change map..."));
    change_map_button->setObjectName(QStringLiteral("change_map"));
    read_stat = new QCheckBox(tr("Statistics"));
    read_stat->setObjectName(QStringLiteral("read_stat"));
    read_stat->setChecked(true);
    repeat_on_error = new QCheckBox(tr("Repeat reading on errors"));
    repeat_on_error->setObjectName(QStringLiteral("repeat_on_error"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(read_log);
    layout->addWidget(read_trends);
    layout->addWidget(trend_list_group);
    auto* map_row = new QHBoxLayout;
    map_row->addWidget(change_map_button);
    map_row->addStretch();
    layout->addLayout(map_row);
    layout->addWidget(read_stat);
    layout->addWidget(repeat_on_error);

    // This signal comes from the user's clicks, not from setCheckState(), so ticking all rows from
    // the header does not come back through trend_checked().
    connect(trend_list, &QTreeWidget::clicked, this, &read_device_page::trend_checked);
    connect(header, &CheckBoxHeader::checkBoxClicked, this, &read_device_page::header_checked);
    connect(trend_list_group, &QGroupBox::toggled, this, &read_device_page::on_select_trends);
    connect(read_trends, &QCheckBox::toggled, this, [this](bool on) { trend_list_group->setEnabled(on); });
    connect(change_map_button, &QPushButton::clicked, this, &read_device_page::change_map);
}

void read_device_page::initializePage() {
    const device& d = *wizard_->dev();
    QStringList labels{QString(), tr("Name")};
    // The two date columns exist only for this layout; the delegate makes the same test before it
    // opens an editor.
    if (d.plain_trend_layout()) labels << tr("Begin") << tr("End");
    trend_list->clear();
    // The list goes, so does the selection that described it by position.
    wizard_->selection.clear();
    trend_list->setColumnCount(static_cast<int>(labels.size()));
    trend_list->setHeaderLabels(labels);

    // A null part means that the device has no such data: its box is then greyed and cleared.
    // Otherwise the events and statistics boxes take the wizard's stored choice, while trends
    // start ticked whenever they exist.
    const bool events = d.get_event_log() != nullptr;
    read_log->setEnabled(events);
    read_log->setChecked(events && wizard_->read_events);
    const bool trends = d.get_trend_groups() != nullptr;
    read_trends->setEnabled(trends);
    read_trends->setChecked(trends);
    trend_list_group->setEnabled(trends);
    {
        // Without the block, clearing a ticked group would call on_select_trends(). As that call
        // is suppressed, the list is disabled by hand below.
        const QSignalBlocker block(trend_list_group);
        trend_list_group->setChecked(false);
    }
    trend_list->setEnabled(false);
    const bool stats = d.get_statistics() != nullptr;
    read_stat->setEnabled(stats);
    read_stat->setChecked(stats && wizard_->read_statistics);
    change_map_button->setEnabled(has_fixed_channel_set(d));
}

// Each ticking reads the list from the device again, so ticks and dates edited earlier are lost.
// Unticking only greys the list.
void read_device_page::on_select_trends(bool checked) {
    trend_list->setEnabled(checked);
    if (!checked) return;
    fill_trend_list();
    update_header_check();
}

void read_device_page::fill_trend_list() {
    device& d = *wizard_->dev();
    // Rows and selection are emptied together before anything can fail, so every early exit leaves
    // them in step.
    wizard_->selection.clear();
    trend_list->clear();
    const auto trends = d.get_trend_groups();
    if (!trends) return;
    const QString title = tr("An error occurred");
    try {
        // Declared inside the try block, the progress window and the protocol are destroyed before
        // a handler runs, so no progress box is left open behind an error message.
        progress_dlg progress(this);
        silent_error_hook<protocol::error> errors;
        const std::unique_ptr<protocol> p = make_protocol(d.connection(), &progress, &errors);
        if (!p) throw exception(L"Неизвестный тип соединения");
        const auto faults = trends->read(*p);
        if (!faults.empty()) {
            // Faults returned by the read do not stop the listing: they are shown in one box, a "-
            // " line for each, and the records that were obtained are added afterwards.
            QString text;
            for (const auto& f : faults) text += QStringLiteral("- ") + QString::fromUtf8(f.what()) + '\n';
            show_critical(this, title, text.trimmed());
        }
        for (const trend_record& r : trends->records) add_trend_item(r);
    } catch (const protocol::terminated&) {
        // Unticking the group emits toggled, so on_select_trends(false) runs at once and greys the
        // list. Rows are added only after the read has returned, so a terminated read leaves none.
        trend_list_group->setChecked(false);
    } catch (const std::exception&) {
        show_critical(this, title, describe_exception(std::current_exception(), "read_device_page").text);
    }
}

// Adds one row and one selection element. Both must be appended in the same call, in record order,
// because later code matches them by position alone.
void read_device_page::add_trend_item(const trend_record& r) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString());
    item->setCheckState(0, Qt::Checked);
    item->setText(1, QString::fromStdWString(r.descr.empty() ? r.info.name : r.descr));
    // The editable flag covers the whole row, though only the dates can be changed: for the other
    // columns the delegate returns no editor.
    item->setFlags(item->flags() | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable |
                   Qt::ItemIsEnabled);
    trend_selection s;
    // A trend without entries keeps the default bounds and blank date cells. Otherwise the bounds
    // start as the full stored span, from the first entry's time to the last time.
    if (!r.fat.empty()) {
        s.from = r.fat.entries.front().time;
        s.to = r.fat.last_time;
        item->setText(2, time_text(s.from));
        item->setText(3, time_text(s.to));
    }
    trend_list->addTopLevelItem(item);
    wizard_->selection.push_back(s);
}

void read_device_page::update_header_check() {
    // One unticked row is enough to clear the header: with three rows and the second one off, the
    // result is false. An empty list counts as fully ticked.
    bool all = true;
    for (int i = 0; i < trend_list->topLevelItemCount(); ++i)
        if (trend_list->topLevelItem(i)->checkState(0) == Qt::Unchecked) all = false;
    header->setChecked(all);
}

void read_device_page::trend_checked(const QModelIndex& index) {
    // The check boxes are in column 0, so clicks on a name or a date cannot change the header's
    // state.
    if (index.isValid() && index.column() == 0) update_header_check();
}

void read_device_page::header_checked(bool isChecked) {
    for (int i = 0; i < trend_list->topLevelItemCount(); ++i)
        trend_list->topLevelItem(i)->setCheckState(0, isChecked ? Qt::Checked : Qt::Unchecked);
}

void read_device_page::change_map() {
    device& d = *wizard_->dev();
    map_dlg dlg(this, d);
    // The dialog edits its own channels, which reach the configuration only after it was accepted;
    // cancelling leaves the device untouched.
    if (prompts().exec(dlg) != QDialog::Accepted) return;
    if (const auto config = d.get_configuration()) config->channels = dlg.channels;
}

bool read_device_page::validatePage() {
    wizard_->read_events = read_log->isChecked();
    wizard_->read_trends = read_trends->isChecked();
    wizard_->read_statistics = read_stat->isChecked();
    wizard_->repeat_on_errors = repeat_on_error->isChecked();
    // The selection is empty if the list was never read or gave no rows, and then there are no
    // ticks to transfer.
    if (wizard_->read_trends && !wizard_->selection.empty()) {
        // The two counts normally agree; taking the smaller one keeps both lookups in range. With
        // three rows and the second unticked, element 1 ends up with selected = false and the
        // others with true.
        const auto rows = std::min<std::size_t>(wizard_->selection.size(),
                                                static_cast<std::size_t>(trend_list->topLevelItemCount()));
        for (std::size_t i = 0; i < rows; ++i)
            wizard_->selection[i].selected =
                trend_list->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked;
    }
    return true;
}

// ---------------------------------------------------------------- DateTimeEditorDelegate

namespace {

// The wizard, its trend record and selection element at the index's row.
struct date_cell {
    read_device_dlg* wizard = nullptr;
    const trend_record* record = nullptr;
    trend_selection* selection = nullptr;
};

// Returns either all three pointers or none, so callers need to test only the wizard. Only columns
// 2 and 3, the begin and end dates, qualify, and the row must exist in both the records and the
// selection.
date_cell cell_of(QObject* parent, const QModelIndex& index) {
    date_cell c;
    auto* wizard = qobject_cast<read_device_dlg*>(parent);
    if (!wizard || !index.isValid() || (index.column() != 2 && index.column() != 3)) return c;
    const auto trends = wizard->dev()->get_trend_groups();
    const auto row = static_cast<std::size_t>(index.row());
    if (!trends || index.row() < 0 || row >= trends->records.size() || row >= wizard->selection.size()) return c;
    c.wizard = wizard;
    // These point into containers that are cleared when the list is read again, so they are looked
    // up for each call and must not be kept.
    c.record = &trends->records[row];
    c.selection = &wizard->selection[row];
    return c;
}

}  // namespace

QWidget* DateTimeEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex& index) const {
    const date_cell c = cell_of(this->parent(), index);
    // Returning null tells the view that the cell has no editor, which is what protects the check
    // box and name columns.
    if (!c.wizard || !c.wizard->dev()->plain_trend_layout()) return nullptr;
    auto* editor = new QDateTimeEdit(parent);
    editor->setDisplayFormat(date_time_format);
    editor->setAutoFillBackground(true);
    editor->setCalendarPopup(true);
    const timestamp first = c.record->fat.empty() ? timestamp{} : c.record->fat.entries.front().time;
    // Each bound is limited by the other one, so the begin cannot pass the end. If a trend spans 1
    // to 10 March and its end was moved to 5 March, the begin editor offers 1 to 5 March. The
    // range is taken from the selection when the editor is created, so it reflects earlier edits.
    if (index.column() == 2)
        editor->setDateTimeRange(timestamp_to_qdatetime(first), timestamp_to_qdatetime(c.selection->to));
    else
        editor->setDateTimeRange(timestamp_to_qdatetime(c.selection->from),
                                 timestamp_to_qdatetime(c.record->fat.last_time));
    return editor;
}

void DateTimeEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The editor starts from the cell's text, not from the selection, and so has whole seconds
    // only.
    if (auto* e = qobject_cast<QDateTimeEdit*>(editor))
        e->setDateTime(QDateTime::fromString(index.data(Qt::EditRole).toString(), date_time_format));
}

void DateTimeEditorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                          const QModelIndex& index) const {
    const date_cell c = cell_of(parent(), index);
    auto* e = qobject_cast<QDateTimeEdit*>(editor);
    if (!c.wizard || !e) return;
    // The same moment goes to two places: the selection element, which holds the bound itself, and
    // the cell, which only shows it. Updating just the cell would leave the chosen range
    // unchanged.
    const timestamp t = qdatetime_to_timestamp(e->dateTime());
    (index.column() == 2 ? c.selection->from : c.selection->to) = t;
    // Written in the shared format, because setEditorData() parses this text when the cell is
    // edited again.
    model->setData(index, e->dateTime().toString(date_time_format), Qt::EditRole);
}

void DateTimeEditorDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                  const QModelIndex&) const {
    editor->setGeometry(option.rect);
    // Keeps the cell's top left corner but takes the editor's preferred size, so a narrow column
    // does not cut off the date and its calendar button.
    editor->adjustSize();
}
