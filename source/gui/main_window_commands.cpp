// The commands of the main window that are not available yet: each does nothing.
#include "gui/main_window.h"

void main_window::on_new_database() {}
void main_window::on_close_database() {}
void main_window::on_new_device() {}
void main_window::on_read_device() {}
void main_window::on_remove_device() {}
void main_window::on_print() {}
void main_window::on_export() {}
void main_window::on_properties() {}
void main_window::on_clean_data() {}
void main_window::jump_to_parent() {}
void main_window::jump_to_first_child() {}
void main_window::jump_to_next_sibling() {}
void main_window::jump_to_prev_sibling() {}
void main_window::settings() {}
void main_window::help() {}
void main_window::about() {}
void main_window::on_activate(const QModelIndex&) {}
void main_window::on_unit_begin_resize(bool, unit const&, int, int) {}
void main_window::on_unit_end_resize(bool, unit const&) {}
void main_window::on_unit_changed(unit const&) {}
void main_window::on_unit_pasted(unit const&) {}
void main_window::on_begin_reset_model() {}
void main_window::on_end_reset_model() {}
