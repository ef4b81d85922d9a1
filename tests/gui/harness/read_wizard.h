#pragma once
// The read-device wizard driven as a user drives it, for the desktop tests
// that read the controller simulator on a pseudo-terminal.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QSpinBox>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "gui/read_device_dlg.h"

// The link's time-out in the reads of a controller that answers: far above
// the longest the simulator's answers have been seen to take on a machine
// busy on every core under the sanitizers (a third of a second), and never
// waited for, as every answer comes. An identification has one attempt: a
// time-out shorter than such a delay asks the user about a controller that
// answered.
constexpr int answering_timeout_ms = 5000;

// A wizard script: the controller's line with the bus address, Next, then
// the choices on page 2, then "Extract". The wizard's result (rejected when
// page 1 refused).
inline std::function<int(QDialog&)> wizard_script(const std::string& line, std::uint8_t address,
                                                  std::function<void(read_device_dlg&)> choose = {}) {
    return [=](QDialog& d) {
        auto& wizard = static_cast<read_device_dlg&>(d);
        exch_param_page* p = wizard.first_page();
        p->ports = [line] { return std::deque<std::string>{line}; };
        wizard.restart();
        p->data_source->setCurrentIndex(0);
        p->rs485->setChecked(true);
        p->port->setCurrentIndex(0);
        p->use_addr->setChecked(true);
        p->net_number->setValue(address);
        p->timeout->setValue(answering_timeout_ms);
        wizard.next();
        if (wizard.currentId() != 1) return int(QDialog::Rejected);
        if (choose) choose(wizard);
        wizard.button(QWizard::FinishButton)->click();
        return wizard.result();
    };
}
