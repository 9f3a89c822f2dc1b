// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen and start-up: mode dispatch and Back, presses refused while a dialog starts
// or runs, the recovery-log path and header checks, the signature files check, the exit
// question, and the commands of the error report dialog.

#include <QClipboard>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <fstream>
#include <sstream>

#include "app/CVantorApp.h"
#include "app/CVantorDlg.h"
#include "gui_test_support.h"
#include "log/log_startup.h"
#include "log/log_texts.h"
#include "search/mode_dialogs.h"
#include "widgets/CErrorReportDlg.h"
#include "widgets/gui_texts.h"

using namespace pellorin;
using namespace pellorin::gui;
using namespace pellorin::gui::test;

namespace {

// A lister that can be held back, to catch the main screen while a dialog is starting.
class SlowLister : public FakeLister {
  public:
    // Starts true so the lister answers at once; a test sets it false to hold every list() call in
    // a 5 ms poll until it is set true again from the test thread, which is why it is atomic.
    std::atomic<bool> release{true};
    DriveCatalog list(const ListingChoice& l, const std::vector<std::string>& i, SearchMode m,
                      JobContext& j) override {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Once released the call is passed to FakeLister, so the held listing still returns the
        // usual catalog.
        return FakeLister::list(l, i, m, j);
    }
};

// Delivers device events when the test says so.
class FakeMonitor : public DeviceMonitor {
  public:
    // Kept so the test can call it directly to deliver an event; stop() clears it.
    Callback callback;
    bool fail = false;
    // With fail set, returns false and writes the reason through error when a pointer is given;
    // monitorThatCannotStartIsReported expects that reason after "Can't register device
    // notification: ".
    bool start(Callback cb, std::string* error) override {
        if (fail) {
            if (error) *error = "no udev here";
            return false;
        }
        callback = std::move(cb);
        return true;
    }
    void stop() override { callback = nullptr; }
};

SearchEnvironment fakeEnvironment(std::shared_ptr<FakeLister> lister) {
    // Only the lister is filled in; the other SearchEnvironment members stay as
    // default-constructed.
    SearchEnvironment env;
    env.lister = std::move(lister);
    return env;
}

// A log header: source kind, marker, caption (UTF-16 strings) and the search mode.
std::string logHeader(const std::string& marker, std::uint32_t mode) {
    // Each string is written as a fixed three-byte prefix, one length byte counting characters,
    // then every character followed by a zero byte; putLe32 then appends the mode after the three
    // strings.
    std::string out;
    auto str = [&](const std::string& text) {
        out += "\xFF\xFE\xFF";
        // The length counts characters, not bytes, and must fit in this single byte, so text must
        // be shorter than 256 characters.
        out.push_back(static_cast<char>(text.size()));
        for (char c : text) {
            out.push_back(c);
            out.push_back('\0');
        }
    };
    str("Part");
    str(marker);
    str("Partition - 1 ( FAT32 )");
    putLe32(out, mode);
    return out;
}

}  // namespace

class MainScreenTest : public QObject {
    Q_OBJECT
  private slots:
    // Each case opens its mode through the mode button, checks the caption and that the main
    // screen hides while the dialog shows, then goes Back and expects the main screen visible,
    // enabled and with mode None again.
    void eachModeOpensItsDialogAndBackReturns() {
        const struct {
            SearchMode mode;
            const char* caption;
        } cases[] = {{SearchMode::Basic, "Basic Search"},
                     {SearchMode::Deep, "Deep Search"},
                     {SearchMode::Photo, "Photo Search"},
                     {SearchMode::Video, "Video Search"},
                     {SearchMode::Raw, "Raw Search"}};
        CVantorDlg main(fakeEnvironment(std::make_shared<FakeLister>()));
        main.show();
        for (const auto& c : cases) {
            main.modeButton(c.mode)->click();
            QCOMPARE(main.mode(), c.mode);
            // QTRY_VERIFY polls because the dialog appears only after the listing has run, not
            // within click().
            QTRY_VERIFY(main.searchDialog() && main.searchDialog()->isVisible());
            CSearchDialog* dialog = main.searchDialog();
            QCOMPARE(dialog->windowTitle(), QString(c.caption));
            QCOMPARE(dialog->mode(), c.mode);
            QVERIFY(!main.isVisible());
            QVERIFY(!main.waitBox()->isVisible());
            QVERIFY(!main.waitBox()->ticking());
            // For Video and Raw the dialog is a CSigDuplicate whose kind() followed by " Search"
            // must equal the caption; the static_cast depends on that.
            if (c.mode == SearchMode::Video || c.mode == SearchMode::Raw)
                QCOMPARE(static_cast<CSigDuplicate*>(dialog)->kind() + " Search",
                         QString(c.caption));

            dialog->backButton()->click();  // before any scan: straight back to the main screen
            QTRY_VERIFY(main.searchDialog() == nullptr);
            QVERIFY(main.isVisible());
            QVERIFY(main.isEnabled());
            QCOMPARE(main.mode(), SearchMode::None);
        }
        // The Raw mode's button reads "Signature", not "Raw".
        QCOMPARE(main.modeButton(SearchMode::Raw)->text(), QString("Signature"));
    }

    void pressesWhileStartingOrOpenAreIgnored() {
        auto lister = std::make_shared<SlowLister>();
        // Holding the lister before chooseMode keeps the main screen in its starting state for as
        // long as the test needs.
        lister->release = false;
        CVantorDlg main(fakeEnvironment(lister));
        main.show();
        main.chooseMode(SearchMode::Basic);
        QVERIFY(main.starting());
        QVERIFY(main.waitBox()->isVisible());
        QVERIFY(main.waitBox()->ticking());
        // After 400 ms roughly five 80 ms ticks have passed, so the position must have grown.
        const int before = main.waitBox()->position();
        QTest::qWait(400);
        QVERIFY(main.waitBox()->position() > before);  // the 80 ms ticks move the bar
        CSearchDialog* first = main.searchDialog();
        // A second choice while starting must leave both the dialog and the mode as they were.
        main.chooseMode(SearchMode::Deep);
        QCOMPARE(main.searchDialog(), first);
        QCOMPARE(main.mode(), SearchMode::Basic);
        lister->release = true;
        QTRY_VERIFY(!main.starting());
        main.chooseMode(SearchMode::Photo);  // the dialog is open: nothing happens
        QCOMPARE(main.searchDialog(), first);
        first->backButton()->click();
        QTRY_VERIFY(main.searchDialog() == nullptr);
    }

    void exitFromSearchDialogEndsTheProgram() {
        CVantorDlg main(fakeEnvironment(std::make_shared<FakeLister>()));
        main.show();
        QSignalSpy exitSpy(&main, &CVantorDlg::exitProgram);
        main.chooseMode(SearchMode::Deep);
        QTRY_VERIFY(main.searchDialog() && main.searchDialog()->isVisible());
        // Yes is the answer given to the box; texts records what each shown box said.
        MessageCatcher catcher(QMessageBox::Yes);
        // Closing the search dialog, not the main screen, must still ask the exit question once
        // and, on Yes, emit exitProgram once.
        main.searchDialog()->close();
        QCOMPARE(catcher.texts, QStringList{texts::kExitQuestion});
        QCOMPARE(exitSpy.size(), 1);
    }

    void mainScreenCloseAsksTheExitQuestion() {
        CVantorDlg main(fakeEnvironment(std::make_shared<FakeLister>()));
        main.show();
        QSignalSpy exitSpy(&main, &CVantorDlg::exitProgram);
        // With No as the answer the main screen stays visible and exitProgram does not fire; the
        // box's default button must be No as well.
        MessageCatcher catcher(QMessageBox::No);
        main.close();
        QCOMPARE(catcher.texts, QStringList{texts::kExitQuestion});
        QCOMPARE(catcher.defaults.last(), QMessageBox::No);
        QVERIFY(main.isVisible());
        QCOMPARE(exitSpy.size(), 0);
    }

    void logPathQuotesAreStripped() {
        // Both surrounding quotes are removed, an unquoted path is unchanged, a lone leading quote
        // is dropped, and a lone quote or empty input gives an empty path.
        QCOMPARE(stripLogArgumentQuotes("\"/home/ann/My Card.RMX\""),
                 std::string("/home/ann/My Card.RMX"));
        QCOMPARE(stripLogArgumentQuotes("/home/ann/My Card.RMX"),
                 std::string("/home/ann/My Card.RMX"));
        QCOMPARE(stripLogArgumentQuotes("\"/home/ann/x.RMX"), std::string("/home/ann/x.RMX"));
        QCOMPARE(stripLogArgumentQuotes("\""), std::string());
        QCOMPARE(stripLogArgumentQuotes(""), std::string());

        // A log path split into several arguments is joined with a space, so the quoted and bare
        // forms give the same path; --image and its value are taken out as an image, not as part
        // of the path.
        const auto quoted = parseStartOptions({"--image", "a.img", "\"/tmp/My", "Card.RMX\""});
        const auto bare = parseStartOptions({"/tmp/My", "Card.RMX"});
        QCOMPARE(quoted.logPath, bare.logPath);
        QCOMPARE(quoted.logPath, std::string("/tmp/My Card.RMX"));
        QCOMPARE(quoted.images, std::vector<std::string>{"a.img"});
        // --image with no value after it must set error.
        QVERIFY(!parseStartOptions({"--image"}).error.empty());

        // --help and --version answer without a window; no display is said, not crashed on.
        std::ostringstream out, err;
        // env answers like getenv with only HOME set, so no display variable is present: --version
        // and --help still return 0, while a log path returns 1 with a message on err.
        auto env = [](const char* name) -> const char* {
            return std::string(name) == "HOME" ? "/root" : nullptr;
        };
        QCOMPARE(answerBeforeStart({"--version"}, out, err, env), std::optional<int>(0));
        QVERIFY(out.str().find("GNU GPL version 3 or later") != std::string::npos);
        QCOMPARE(answerBeforeStart({"--help"}, out, err, env), std::optional<int>(0));
        QVERIFY(out.str().find("usage: pellorin-gui") != std::string::npos);
        QCOMPARE(answerBeforeStart({"card.RMX"}, out, err, env), std::optional<int>(1));
        QVERIFY(err.str().find("no graphical display") != std::string::npos);
        // With DISPLAY set there is nothing to answer before start, so no value is returned and
        // the program goes on to its window.
        auto x11 = [](const char* name) -> const char* {
            return std::string(name) == "DISPLAY" ? ":0" : nullptr;
        };
        QVERIFY(!answerBeforeStart({"card.RMX"}, out, err, x11));
    }

    void commandLineLogOpensOrIsRefused() {
        QTemporaryDir dir;
        // Writes bytes in binary mode under the temporary directory and returns the full path.
        const auto write = [&](const char* name, const std::string& bytes) {
            const std::string path = dir.filePath(name).toStdString();
            std::ofstream(path, std::ios::binary) << bytes;
            return path;
        };
        CVantorDlg main(fakeEnvironment(std::make_shared<FakeLister>()));
        main.show();
        // A file that does not exist makes the call return false.
        QVERIFY(!main.openLogFromCommandLine(dir.filePath("missing.RMX").toStdString()));

        MessageCatcher catcher;
        // This header is accepted as a file (true) but shows the invalid-log message and opens no
        // dialog; the same marker with mode 2 opens a Deep search dialog.
        QVERIFY(main.openLogFromCommandLine(write("photo.RMX", logHeader("PXTWIN7SR2015", 3))));
        QCOMPARE(catcher.texts,
                 QStringList{QString::fromStdString(std::string(logtext::kInvalid))});
        QVERIFY(main.searchDialog() == nullptr);

        QVERIFY(main.openLogFromCommandLine(write("deep.RMX", logHeader("PXTWIN7SR2015", 2))));
        QTRY_VERIFY(main.searchDialog() && main.searchDialog()->isVisible());
        QCOMPARE(main.searchDialog()->mode(), SearchMode::Deep);
        main.searchDialog()->backButton()->click();
        QTRY_VERIFY(main.searchDialog() == nullptr);
    }

    void errorReportCommands() {
        const ErrorReport report =
            makeErrorReport(steps::kPopulateSelectItem, SearchMode::Video, "x");
        const QString address = "help@pellorin.test";
        CErrorReportDlg box(report, nullptr, address);
        QCOMPARE(
            box.headlineShown(),
            QString("Error while executing \" Populate select item \" command (0x0013A_R_MS)"));
        QVERIFY(box.supportTextShown().startsWith(
            "Note: You should Send this information to support email: "));

        // Copy puts exactly the shown support text on the clipboard and confirms with a message.
        MessageCatcher catcher;
        box.copyButton()->click();
        QCOMPARE(catcher.texts.last(), QString("Information has been copied successfully."));
        QCOMPARE(QApplication::clipboard()->text(), box.supportTextShown());

        QString opened;
        // setLinkOpener is static, so it is reset to nullptr right after the click to keep this
        // lambda, which captures a local, from outliving the test.
        CErrorReportDlg::setLinkOpener([&](const QString& url) {
            opened = url;
            return true;
        });
        box.contactButton()->click();
        CErrorReportDlg::setLinkOpener(nullptr);
        // The mail link carries subject and body, with double quotes written as %22 so no raw
        // quote remains.
        QVERIFY(opened.startsWith("mailto:" + address + "?subject= Pellorin Question&body="));
        QVERIFY(opened.contains("Error while executing %22 Populate select item %22"));
        QVERIFY(!opened.contains('"'));

        box.screenshotButton()->click();
        QCOMPARE(catcher.texts.last(), QString(kScreenshotHelpText));

        // Without an address the report names none and offers no mail to nowhere.
        CErrorReportDlg bare(report, nullptr, QString());
        QVERIFY(bare.supportTextShown().startsWith("Error while executing"));
        QVERIFY(!bare.supportTextShown().contains('@'));
        QVERIFY(bare.contactButton()->isHidden());
        QVERIFY(bare.mailLink().isEmpty());
    }

    void deviceArrivalRetriesTheNoDeviceDialog() {
        auto lister = std::make_shared<FakeLister>();
        CVantorDlg main(fakeEnvironment(lister));
        main.show();
        auto monitor = std::make_unique<FakeMonitor>();
        // The raw pointer is taken before ownership moves into watchDevices, so the test can still
        // fire the callback while main holds the monitor.
        FakeMonitor* events = monitor.get();
        QVERIFY(main.watchDevices(std::move(monitor)));
        main.chooseMode(SearchMode::Photo);
        QTRY_VERIFY(main.searchDialog() && main.searchDialog()->isVisible());
        CSearchDialog* dialog = main.searchDialog();
        dialog->noDeviceDialog()->setRetryDelay(30);
        // With present false the refresh finds no device and the no-device dialog opens.
        lister->present = false;
        dialog->refreshButton()->click();
        QTRY_VERIFY(dialog->noDeviceDialog()->isVisible());

        lister->present = true;
        // The monitor calls from its own thread, as udev's does.
        std::thread([events] {
            events->callback({DeviceEvent::Action::Added, "/dev/fake1", false});
        }).join();
        QTRY_VERIFY(!dialog->noDeviceDialog()->isVisible());
        QVERIFY(dialog->isEnabled());
        QCOMPARE(dialog->currentKind(), QString("Part"));
        dialog->backButton()->click();
        QTRY_VERIFY(main.searchDialog() == nullptr);
    }

    void monitorThatCannotStartIsReported() {
        CVantorDlg main(fakeEnvironment(std::make_shared<FakeLister>()));
        auto monitor = std::make_unique<FakeMonitor>();
        monitor->fail = true;
        MessageCatcher catcher;
        // watchDevices returns false and shows the monitor's reason after the fixed prefix.
        QVERIFY(!main.watchDevices(std::move(monitor)));
        QCOMPARE(catcher.texts, QStringList{"Can't register device notification: no udev here"});
    }

#ifdef PELLORIN_LRELEASE
    // A translation compiled by lrelease reaches the main screen's own texts, the mode
    // buttons' (kept apart from the widgets) included.
    void anInstalledTranslationIsShown() {
        QTemporaryDir dir;
        // The translation file holds two messages in the CVantorDlg context and is compiled by
        // lrelease into a .qm that must load.
        std::ofstream(dir.filePath("de.ts").toStdString()) << R"(<?xml version="1.0"?>
<!DOCTYPE TS><TS version="2.1" language="de">
<context><name>pellorin::gui::CVantorDlg</name>
<message><source>About Us</source><translation>Über uns</translation></message>
<message><source>Basic</source><translation>Einfach</translation></message>
</context></TS>)";
        QCOMPARE(QProcess::execute(PELLORIN_LRELEASE, {"-silent", dir.filePath("de.ts"), "-qm",
                                                       dir.filePath("de.qm")}),
                 0);
        QTranslator german;
        QVERIFY(german.load(dir.filePath("de.qm")));
        // The translator is installed only while main is built; the texts checked after removal
        // were translated during construction.
        QCoreApplication::installTranslator(&german);
        CVantorDlg main(fakeEnvironment(std::make_shared<FakeLister>()));
        QCoreApplication::removeTranslator(&german);
        QStringList texts;
        for (auto* b : main.findChildren<QPushButton*>()) texts << b->text();
        QVERIFY2(texts.contains("Über uns") && texts.contains("Einfach"),
                 qPrintable(texts.join('|')));
        // A text with no entry in the file stays in English.
        QVERIFY(texts.contains("Contact Us"));  // untranslated texts stay English
    }
#endif

    void fitToScreenShrinksIntoTheWorkArea() {
        CVantorDlg main(fakeEnvironment(std::make_shared<FakeLister>()));
        main.show();
        // fitToScreen must leave the window no larger than the screen's available area, with its
        // centre inside it.
        main.fitToScreen();
        const QRect area = main.screen()->availableGeometry();
        QVERIFY(main.width() <= area.width());
        QVERIFY(main.height() <= area.height());
        QVERIFY(area.contains(main.geometry().center()));
    }
};

QTEST_MAIN(MainScreenTest)
#include "main_screen_test.moc"
