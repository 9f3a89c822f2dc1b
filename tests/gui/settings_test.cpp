// SPDX-License-Identifier: GPL-3.0-or-later
// What the program remembers between runs: kept in its INI file across instances, and values
// an edited or stale file holds (a folder that is gone, an impossible window size) ignored.

#include <QDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "gui_test_support.h"
#include "platform/file_error_log.h"
#include "search/mode_dialogs.h"
#include "widgets/gui_settings.h"
#include "widgets/screen_fit.h"

using namespace pellorin;
using namespace pellorin::gui;
using namespace pellorin::gui::test;

class SettingsTest : public QObject {
    Q_OBJECT
  private slots:
    void valuesOutliveTheInstanceThatWroteThem() {
        QTemporaryDir dir;
        const QString file = dir.filePath("Pellorin/pellorin-gui.conf");
        {
            GuiSettings s(file);
            QVERIFY(!s.showLogicalDrives());
            QVERIFY(s.lastDestination().isEmpty());
            s.setShowLogicalDrives(true);
            s.setLastDestination(dir.path());
            s.setWindowSize("main", QSize(900, 640));
        }
        GuiSettings again(file);
        QVERIFY(again.showLogicalDrives());
        QCOMPARE(again.lastDestination(), dir.path());
        QCOMPARE(again.windowSize("main"), QSize(900, 640));
        QVERIFY(!again.windowSize("search").isValid());
    }

    void unbelievableValuesAreIgnored() {
        QTemporaryDir dir;
        const QString file = dir.filePath("pellorin-gui.conf");
        GuiSettings s(file);
        s.setLastDestination(dir.filePath("unplugged-drive"));
        QVERIFY(s.lastDestination().isEmpty());
        for (QSize bad : {QSize(0, 0), QSize(-5, 400), QSize(800, 1000000)}) {
            s.setWindowSize("main", bad);
            QVERIFY(!s.windowSize("main").isValid());
        }
        QSettings(file, QSettings::IniFormat).setValue("Windows/main/Size", "not a size");
        QVERIFY(!s.windowSize("main").isValid());
    }

    void aWindowComesBackAtTheSizeItWasLeftAt() {
        QTemporaryDir dir;
        GuiSettings s(dir.filePath("pellorin-gui.conf"));
        {
            QDialog first;
            keepWindowSize(&first, s, "search");
            first.show();
            first.resize(720, 530);
            first.hide();
        }
        QDialog second;
        keepWindowSize(&second, s, "search");
        QCOMPARE(second.size(), QSize(720, 530));
    }

    // A size is cut to the screen a window opens on; a size left on a smaller screen is not
    // forced onto a larger one, where the window opens at its own size instead.
    void rememberedSizesFitTheScreenTheyOpenOn() {
        QTemporaryDir dir;
        GuiSettings s(dir.filePath("pellorin-gui.conf"));
        const QRect netbook(0, 0, 1024, 600);
        const QRect desktop(0, 0, 1920, 1080);
        s.setWindowSize("search", QSize(1800, 1000), desktop.size());
        const QSize onNetbook = s.windowSizeFor("search", netbook);
        QVERIFY(onNetbook.isValid());
        QVERIFY(onNetbook.width() <= 1024 && onNetbook.height() <= 600 - 30);
        QCOMPARE(s.windowSizeFor("search", desktop), QSize(1800, 1000));

        s.setWindowSize("search", QSize(1016, 564), netbook.size());
        QCOMPARE(s.windowSizeFor("search", netbook), QSize(1016, 564));
        QVERIFY(!s.windowSizeFor("search", desktop).isValid());
        // A file from before work areas were kept: the size, cut to the screen.
        QSettings(s.file(), QSettings::IniFormat).remove("Windows/search/WorkArea");
        QCOMPARE(s.windowSizeFor("search", desktop), QSize(1016, 564));
        s.setWindowSize("search", QSize(1600, 1200));
        QVERIFY(s.windowSizeFor("search", netbook).height() < 600);

        // Through keepWindowSize, on the screen the test runs on.
        const QRect here = workAreaOf(nullptr);
        s.setWindowSize("main", here.size() * 2, here.size());
        QDialog shown;
        keepWindowSize(&shown, s, "main");
        QVERIFY(shown.width() <= here.width() && shown.height() <= here.height());
        s.setWindowSize("main", QSize(400, 300), here.size() / 2);
        QDialog fresh;
        fresh.resize(640, 480);
        keepWindowSize(&fresh, s, "main");
        QCOMPARE(fresh.size(), QSize(640, 480));
    }

    // A search dialog opens as the last one was left: logical drives shown (without the
    // explanation a tick by hand brings), the destination filled in; a change is kept.
    void aSearchDialogStartsAsTheLastWasLeft() {
        QTemporaryDir dir;
        auto settings = std::make_shared<GuiSettings>(dir.filePath("pellorin-gui.conf"));
        settings->setShowLogicalDrives(true);
        settings->setLastDestination(dir.path());
        SearchEnvironment env;
        auto lister = std::make_shared<FakeLister>();
        env.lister = lister;
        env.opener = std::make_shared<pellorin::test::MemoryOpener>();
        env.errorLog = std::make_shared<FileErrorLog>(dir.filePath("error-log.txt").toStdString());
        env.settings = settings;
        std::unique_ptr<CSearchDialog> dialog(makeSearchDialog(SearchMode::Photo, env));
        QSignalSpy ready(dialog.get(), &CSearchDialog::ready);
        dialog->begin();
        if (ready.isEmpty()) QVERIFY(ready.wait(5000));
        QVERIFY(dialog->showLogicalBox()->isChecked());
        QCOMPARE(lister->listings.load(), 1);
        QCOMPARE(dialog->destinationField()->text(), dir.path());

        dialog->showLogicalBox()->setChecked(false);
        QTRY_VERIFY(!dialog->listingRunning());
        QVERIFY(!GuiSettings(settings->file()).showLogicalDrives());
    }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
