#include "app/CVantorApp.h"

#include <QMessageBox>
#include <QPalette>

#include <filesystem>
#include <iostream>

#include "app/CVantorDlg.h"
#include "carve/signature_file.h"
#include "log/log_startup.h"
#include "platform/file_error_log.h"
#include "support/error_log.h"
#include "widgets/gui_texts.h"

namespace pellorin::gui {

StartOptions parseStartOptions(const std::vector<std::string>& args) {
    StartOptions options;
    std::string commandLine;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= args.size()) {
                options.error = std::string(name) + " needs a value";
                return {};
            }
            return args[++i];
        };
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

CVantorApp::CVantorApp(QApplication& app, StartOptions options)
    : app_(app), options_(std::move(options)) {}

void CVantorApp::applyLook(QApplication& app) {
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, QColor(242, 242, 242));
    palette.setColor(QPalette::Button, QColor(242, 242, 242));
    app.setPalette(palette);
    app.setFont(QFont("Verdana", 10));
}

int CVantorApp::run(const std::function<int(CVantorDlg&)>& drive) {
    if (!options_.error.empty()) {
        std::cerr << "pellorin-gui: " << options_.error << "\n"
                  << "usage: pellorin-gui [--image FILE]... [--signature-dir DIR] "
                     "[RECOVERY-LOG]\n";
        return 2;
    }
    applyLook(app_);
    app_.setApplicationName("Pellorin");

    // The carving searches cannot work without their signature files: refuse to start.
    std::vector<std::filesystem::path> folders;
    if (!options_.signatureDir.empty()) folders.emplace_back(options_.signatureDir);
    folders.push_back(std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()));
    folders.emplace_back(PELLORIN_DATA_DIR);
    if (Status st = SignatureFiles(folders).checkAll(); !st) {
        std::cerr << "pellorin-gui: " << st.error().message << "\n";
        QMessageBox::information(nullptr, texts::kCaption,
                                 QString::fromStdString(st.error().message));
        return 1;
    }

    SearchEnvironment env;
    env.lister = makeDefaultDriveLister();
    env.engines = defaultEngineHooks(folders);
    env.errorLog = std::make_shared<FileErrorLog>(ErrorLog::defaultPath());
    for (const auto& image : options_.images) {
        if (!std::filesystem::exists(image)) {
            std::cerr << "pellorin-gui: disk image not found: " << image << "\n";
            return 2;
        }
        env.images.push_back(std::filesystem::absolute(image).string());
    }

    CVantorDlg main(env);
    QObject::connect(&main, &CVantorDlg::exitProgram, &app_, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    main.show();
    main.fitToScreen();
    if (drive) return drive(main);
    main.watchDevices(makeUdevDeviceMonitor());

    if (!options_.logPath.empty() && !main.openLogFromCommandLine(options_.logPath)) {
        std::cerr << "pellorin-gui: cannot read the recovery log " << options_.logPath << "\n";
        return 1;
    }
    return app_.exec();
}

}  // namespace pellorin::gui
