// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CVantorApp.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QTranslator>

#include <filesystem>
#include <iostream>

#include "app/CVantorDlg.h"
#include "carve/signature_file.h"
#include "log/log_startup.h"
#include "platform/file_error_log.h"
#include "platform/file_source.h"
#include "support/error_log.h"
#include "support/licence.h"
#include "widgets/gui_settings.h"
#include "widgets/gui_texts.h"
#ifdef PELLORIN_WITH_UDISKS2
#include "app/authorization_wait.h"
#include "udisks2/udisks2_device_opener.h"
#endif

namespace pellorin::gui {

StartOptions parseStartOptions(const std::vector<std::string>& args) {
    StartOptions options;
    std::string commandLine;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Reads the argument after an option and moves `i` past it, so the value is never read
        // again as a log-path word. When the option is last, it records the usage error and
        // returns an empty string, which is still stored (an empty image entry); the loop then
        // ends because `i + 1` is already past the end.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= args.size()) {
                options.error = std::string(name) + " needs a value";
                return {};
            }
            return args[++i];
        };
        // Anything that is not one of the two options is joined with single blanks, so `my
        // card.rmx` given as two arguments becomes "my card.rmx" again before the quotes are
        // stripped.
        if (a == "--image")
            options.images.push_back(value("--image"));
        else if (a == "--signature-dir")
            options.signatureDir = value("--signature-dir");
        else
            commandLine += (commandLine.empty() ? "" : " ") + a;
    }
    options.logPath = stripLogArgumentQuotes(commandLine);
    return options;
}

// Help and version are looked for anywhere in the arguments, and the first one met wins
// (`--version --help` prints the version). The display check runs only when neither is present.
std::optional<int> answerBeforeStart(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err,
                                     const std::function<const char*(const char*)>& getenv) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            out << "usage: pellorin-gui [--image FILE]... [--signature-dir DIR] [RECOVERY-LOG]\n\n"
                   "Recovers photos, videos and files from memory cards, cameras and USB "
                   "drives.\n\n"
                   "  --image FILE          list a disk image as a source (repeatable)\n"
                   "  --signature-dir DIR   read the signature definition files from DIR\n"
                   "  RECOVERY-LOG          open a saved recovery log (.RMX) at once\n"
                   "  -h, --help            show this help and exit\n"
                   "  -V, --version         show the version and licence and exit\n\n"
                   "The command line program is pellorin(1).\n";
            return 0;
        }
        if (a == "--version" || a == "-V") {
            out << "pellorin-gui " << PELLORIN_VERSION << "\n"
                << kCopyrightLine << "\n"
                << kLicenceNotice << "\n";
            return 0;
        }
    }
    // A variable counts only when it exists and is not empty, so DISPLAY="" is the same as no
    // DISPLAY. Any one of the three is enough; a set QT_QPA_PLATFORM lets the start go on even
    // without a display variable.
    auto set = [&](const char* name) {
        const char* v = getenv(name);
        return v && *v;
    };
    // Qt aborts without a display; a terminal user is told instead.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
        err << "pellorin-gui: no graphical display to open a window on (neither DISPLAY nor "
               "WAYLAND_DISPLAY is set). Start it in a desktop session, or use the command line "
               "program: pellorin --help\n";
        return 1;
    }
    return std::nullopt;
}

// Only a reference to the QApplication is kept, so it must outlive this object.
CVantorApp::CVantorApp(QApplication& app, StartOptions options)
    : app_(app), options_(std::move(options)) {}

void CVantorApp::applyLook(QApplication& app) {
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, QColor(242, 242, 242));
    palette.setColor(QPalette::Button, QColor(242, 242, 242));
    app.setPalette(palette);
    app.setFont(QFont("Verdana", 10));
}

// Exit codes: 2 for a usage error or a missing disk image, 1 for bad signature files or an
// unreadable recovery log; otherwise the event loop's result. The usage error is reported before
// anything is shown.
int CVantorApp::run(const std::function<int(CVantorDlg&)>& drive) {
    if (!options_.error.empty()) {
        std::cerr << "pellorin-gui: " << options_.error << "\n"
                  << "usage: pellorin-gui [--image FILE]... [--signature-dir DIR] "
                     "[RECOVERY-LOG]\n";
        return 2;
    }
    applyLook(app_);
    app_.setApplicationName("Pellorin");
    // The texts in the user's language when a translation is installed beside the data files
    // (share/pellorin/translations/pellorin_<language>.qm); English, the source, otherwise.
    QTranslator translator;
    // The first default folder whose translations directory has a file for the current locale
    // wins. `translator` is local, but `run` only returns after `exec`, so the installed pointer
    // stays valid for the whole session.
    for (const auto& folder : SignatureFiles::defaultFolders()) {
        const QString dir = QString::fromStdString((folder / "translations").string());
        if (translator.load(QLocale(), "pellorin", "_", dir)) {
            app_.installTranslator(&translator);
            break;
        }
    }
    // Qt's own buttons and dialogs (Yes, No, Cancel, the folder chooser) in the same language.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app_.installTranslator(&qtTranslator);

    // The carving searches cannot work without their signature files: refuse to start.
    std::vector<std::filesystem::path> folders;
    // The --signature-dir folder goes ahead of the default folders, and this same list is later
    // passed to the engines.
    if (!options_.signatureDir.empty()) folders.emplace_back(options_.signatureDir);
    for (auto& folder : SignatureFiles::defaultFolders()) folders.push_back(std::move(folder));
    // A failure is written to the terminal and also shown in a box, then start-up stops with 1.
    if (Status st = SignatureFiles(folders).checkAll(); !st) {
        std::cerr << "pellorin-gui: " << st.error().message << "\n";
        QMessageBox::information(nullptr, texts::tr(texts::kCaption),
                                 QString::fromStdString(st.error().message));
        return 1;
    }

    SearchEnvironment env;
#ifdef PELLORIN_WITH_UDISKS2
    // A device refused to this user is asked of UDisks2, whose polkit agent asks the user.
    auto udisks = desktop::UDisks2DeviceOpener::onSystemBus();
    udisks->setAuthorizationWait(waitForAuthorization);
    env.opener = std::make_shared<FileSourceOpener>(udisks);
#endif
    // The listing and Search More Partitions open drives as the scans do.
    env.lister = makeDefaultDriveLister(env.opener);
    env.engines = defaultEngineHooks(folders, env.opener);
    env.errorLog = std::make_shared<FileErrorLog>(ErrorLog::defaultPath());
    // Sizes, "Show Logical Drives" and the destination are kept between runs; not when driven
    // (the screenshot tour), whose pictures must not depend on an earlier run.
    if (!drive) env.settings = std::make_shared<GuiSettings>();
    // Images are checked only after the signature check, and each is stored as an absolute path so
    // it does not depend on the working directory.
    for (const auto& image : options_.images) {
        if (!std::filesystem::exists(image)) {
            std::cerr << "pellorin-gui: disk image not found: " << image << "\n";
            return 2;
        }
        env.images.push_back(std::filesystem::absolute(image).string());
    }

    CVantorDlg main(env);
    // Queued, so `quit` runs from the event loop after the close that emitted `exitProgram` has
    // finished.
    QObject::connect(&main, &CVantorDlg::exitProgram, &app_, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    main.show();
    main.fitToScreen();
    // `env.settings` is null in a driven run, so the window size is then neither restored nor
    // saved.
    if (env.settings) keepWindowSize(&main, *env.settings, "MainWindow");
    // A driven run returns here: no device watch and no recovery log are opened.
    if (drive) return drive(main);
    main.watchDevices(makeUdevDeviceMonitor());

    // `openLogFromCommandLine` fails only for a missing or unreadable log; an invalid log is shown
    // in a message box and the program goes on.
    if (!options_.logPath.empty() && !main.openLogFromCommandLine(options_.logPath)) {
        std::cerr << "pellorin-gui: cannot read the recovery log " << options_.logPath << "\n";
        return 1;
    }
    return app_.exec();
}

}  // namespace pellorin::gui
