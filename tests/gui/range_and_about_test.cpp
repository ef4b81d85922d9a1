// The time range dialog (whole seconds on OK, the exact range on Cancel, no
// order check) and the about box (its version line and its link, opened
// through the desktop's URL handlers).
#include <QAction>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include "common/module.h"
#include "gui/about_dlg.h"
#include "gui/export_trend_dialog.h"
#include "gui/main_window.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"

namespace {

// The trailing 500 is a part below one second. OK drops it and Cancel must bring it back, so it
// tells the two paths apart; end is a whole second and reads the same either way.
const timestamp begin(2024, 3, 5, 14, 7, 9, 500);
const timestamp end(2024, 3, 6, 8, 0, 0);

// Stands in for the browser.
class url_catcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by name through setUrlHandler, so it has to remain a slot named open that takes a
    // QUrl.
    void open(const QUrl& url) { opened << url; }
};

QDialogButtonBox* buttons(QDialog& d) { return d.findChild<QDialogButtonBox*>("buttonBox"); }

}  // namespace

class range_and_about_test : public QObject {
    Q_OBJECT
private slots:
    void the_range_shows_whole_seconds() {
        export_trend_dialog d(nullptr, {begin, end});
        QCOMPARE(d.begin_edit()->text(), QStringLiteral("05.03.2024 14:07:09"));
        QCOMPARE(d.end_edit()->text(), QStringLiteral("06.03.2024 8:00:00"));
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(d.windowTitle().isEmpty() || d.windowTitle() == QCoreApplication::applicationName());
    }

    void ok_keeps_whole_seconds() {
        export_trend_dialog d(nullptr, {begin, end});
        buttons(d)->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // 14:07:09 with 500 below the second comes back as 14:07:09: the fraction is cut off, not
        // rounded up to :10.
        QCOMPARE(d.begin_time, timestamp(2024, 3, 5, 14, 7, 9));
        QCOMPARE(d.end_time, end);
    }

    void cancel_returns_the_range_exactly() {
        export_trend_dialog d(nullptr, {begin, end});
        // The editor is moved to 2020 before Cancel, so the check below fails if Cancel hands back
        // what the editor shows instead of the range passed in.
        d.begin_edit()->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        buttons(d)->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(d.begin_time, begin);
        QCOMPARE(d.end_time, end);
    }

    void an_end_before_the_begin_is_accepted() {
        export_trend_dialog d(nullptr, {begin, end});
        d.end_edit()->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(1, 2, 3)));
        buttons(d)->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.end_time, timestamp(2024, 3, 1, 1, 2, 3));
        QVERIFY(d.end_time < d.begin_time);
    }

    void the_about_box() {
        about_dlg box(nullptr);
        QCOMPARE(box.windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(box.objectName(), QStringLiteral("about_dlg"));
        QCOMPARE(box.version_label()->text(),
                 QStringLiteral("Версия ") + QString::fromStdString(file_version_info().version_text()));
        QVERIFY(box.version_label()->text().startsWith(QStringLiteral("Версия 3.0.0")));
        QVERIFY(!box.icon_label()->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(box.findChild<QLabel*>("head")->text(), QStringLiteral("Программа чтения архивов устройств серии ОРВАН"));

        // The link in the notice opens in the browser; the box stays open.
        const QRegularExpressionMatch link =
            QRegularExpression("href=\"([^\"]+)\"").match(box.notice_label()->text());
        // Checked first because captured(1) is an empty string without a match, and the checks
        // below would then work on an empty link.
        QVERIFY(link.hasMatch());
        QVERIFY(QUrl(link.captured(1)).host().endsWith(".example"));
        url_catcher browser;
        // The handler applies to the https scheme alone, so the link in the notice has to be an
        // https one to end up in the catcher.
        QDesktopServices::setUrlHandler("https", &browser, "open");
        box.show();
        emit box.notice_label()->linkActivated(link.captured(1));
        // Handlers are global to the process and this one points at a local object. It is removed
        // before the checks, because a failing QCOMPARE returns at once and would leave it
        // registered.
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(browser.opened, (QList<QUrl>{QUrl(link.captured(1))}));
        QVERIFY(box.isVisible());
    }

    void the_main_window_opens_it() {
        // Has to exist before about() runs, since it answers the modal box in place of a user; no
        // answer is queued, and the box is still logged.
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt")});
        w.about();
        QCOMPARE(answers.log.size(), std::size_t(1));
        QCOMPARE(answers.log[0].kind, scripted_prompt::asked::dialog);
        QCOMPARE(answers.log[0].title, QStringLiteral("О программе"));
    }
};

TAMRI_GUI_TEST("range_and_about_test", range_and_about_test);
#include "range_and_about_test.moc"
