#pragma once
// The small modal dialogs that show a device, a trend group or a trend and
// let the user edit its one changeable text. They store nothing: the caller
// reads the text back and writes a change.

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

class QLineEdit;
class trend_group;
class trend_record;

// The frame the three dialogs share: a form above OK and Cancel.
class prop_dialog : public QDialog {
    Q_OBJECT
public:
    // For an archive that may only be read: the text the user could edit
    // only shows, and the reason is said beneath the form and as the
    // field's tip.
    void show_only(const QString& reason);

public slots:
    void on_ok();
    void on_cancel();

protected:
    prop_dialog(QWidget* parent, const QString& title);
    class QFormLayout* form_ = nullptr;
    class QVBoxLayout* layout_ = nullptr;
};

class device_prop_dialog : public prop_dialog {
    Q_OBJECT
public:
    explicit device_prop_dialog(QWidget* parent);
    // The name and the model caption.
    void set_values(const std::pair<QString, QString>& values);
    std::pair<QString, QString> values() const;

private:
    QLineEdit* name_ = nullptr;
    QLineEdit* model_ = nullptr;
};

// A tree node's dialog: the editable description in row 0, facts below it.
class description_dialog : public prop_dialog {
    Q_OBJECT
public:
    QString description() const;

protected:
    // (translated label, value) pairs in row order.
    description_dialog(QWidget* parent, const QString& title, const std::vector<std::pair<QString, QString>>& rows);

private:
    QLineEdit* description_ = nullptr;
};

class trend_group_prop_dialog : public description_dialog {
    Q_OBJECT
public:
    trend_group_prop_dialog(QWidget* parent, const trend_group& group);
};

class trend_prop_dialog : public description_dialog {
    Q_OBJECT
public:
    trend_prop_dialog(QWidget* parent, const trend_record& trend);
};

// What a tree dialog's row 0 shows: the description, or the name when the
// description is empty. An accepted text counts as changed against this.
QString shown_description(const std::wstring& descr, const std::wstring& name);
