// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/carve_destination.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/same_device.h"
#include "save/destination_check.h"
#include "save/save_decisions.h"
#include "widgets/gui_texts.h"
#include "widgets/save_dialogs.h"

namespace pellorin::gui {

// Wires each hook to the real dialog or platform check. Tests replace any single hook and keep the
// rest.
CarveDestinationHooks CarveDestinationHooks::defaults() {
    CarveDestinationHooks h;
    h.advice = [](QWidget* parent) {
        CSaveMsg advice(parent);
        advice.exec();
    };
    h.pickFolder = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, kBrowseDestinationTitle, start);
    };
    h.sameDevice = [](const std::string& source, const std::string& folder) {
        return destinationOnSource(source, folder);
    };
    h.besideImage = [](const std::string& source, const std::string& folder) {
        return destinationBesideImage(source, folder);
    };
    h.ask = [](QWidget* parent, const QString& question) {
        return QMessageBox::question(parent, texts::kCaption, question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    h.inform = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, texts::kCaption, text);
    };
    // mkpath also creates missing parent folders and returns true when the folder already exists.
    h.makeFolder = [](const QString& folder) { return QDir().mkpath(folder); };
    return h;
}

// Each refusal or No answer reopens the picker at the last chosen folder. Cancelling the picker
// returns empty, and after 100 refusals the course also ends with empty.
QString browseCarveDestination(QWidget* parent, const QString& current, const std::string& source,
                               const CarveDestinationHooks& hooks) {
    if (hooks.advice) hooks.advice(parent);
    QString start = current;
    // Each refusal offers the picker again; giving up there ends the course.
    for (int tries = 0; tries < 100; ++tries) {
        const QString folder = hooks.pickFolder(parent, start);
        if (folder.isEmpty()) return {};
        start = folder;
        const std::string path = folder.toStdString();
        const DestinationCheck check = checkDestinationFolder(path);
        // A missing folder is created only after the user answers Yes; a No answer reopens the
        // picker.
        if (check.state == DestinationState::Missing) {
            if (!hooks.ask(parent, QString::fromStdString(createDestinationQuestion(path))))
                continue;
            if (!hooks.makeFolder(folder)) {
                // The folder is checked again to explain why creation failed; when there is no
                // explanation text, the generic invalid-destination text is shown instead.
                const std::string why = destinationProblemText(checkDestinationFolder(path), path);
                hooks.inform(parent, why.empty() ? QString(kInvalidDestination)
                                                 : QString::fromStdString(why));
                continue;
            }
        } else if (check.state != DestinationState::Ready) {
            hooks.inform(parent, QString::fromStdString(destinationProblemText(check, path)));
            continue;
        }
        // The device checks apply only when a source is given and the hook is set. A folder on the
        // source device is refused outright, while a folder beside the image only needs a Yes to
        // be used.
        if (!source.empty() && hooks.sameDevice && hooks.sameDevice(source, path)) {
            hooks.inform(parent, QString::fromStdString(destinationOnSourceRefusal(path, source)));
            continue;
        }
        if (!source.empty() && hooks.besideImage && hooks.besideImage(source, path) &&
            !hooks.ask(parent, QString::fromStdString(destinationBesideImageAdvice(path, source)) +
                                   "\n\n" + kUseFolderQuestion))
            continue;
        return folder;
    }
    return {};
}

}  // namespace pellorin::gui
