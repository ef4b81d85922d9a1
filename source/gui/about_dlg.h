#pragma once
// The desktop program's about box: picture, title, version and the maker's
// notice with a link to its web site.

#include <QDialog>

class QLabel;

class about_dlg : public QDialog {
    Q_OBJECT
public:
    explicit about_dlg(QWidget* parent);

    QLabel* version_label() const { return version_; }
    QLabel* notice_label() const { return notice_; }
    QLabel* icon_label() const { return icon_; }

public slots:
    // Opens the link in the desktop's browser; the box stays open.
    void on_open_url(const QString& link);

private:
    QLabel* icon_ = nullptr;
    QLabel* head_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* notice_ = nullptr;
};
