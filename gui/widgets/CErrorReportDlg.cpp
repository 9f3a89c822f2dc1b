// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CErrorReportDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProcess>
#include <QVBoxLayout>

#include "widgets/gui_texts.h"

namespace pellorin::gui {

namespace {
// The opener is a function-local static, so it exists on first use and one replacement made
// through setLinkOpener holds for every dialog until it is replaced again.
std::function<bool(const QString&)>& linkOpener() {
    static std::function<bool(const QString&)> opener = openWithDesktop;
    return opener;
}
}  // namespace

bool openWithDesktop(const QString& url) {
    return QProcess::startDetached("xdg-open", {url});
}

void CErrorReportDlg::setLinkOpener(std::function<bool(const QString&)> opener) {
    // An empty std::function would throw when called, so passing one puts the xdg-open default
    // back instead of storing it.
    linkOpener() = opener ? std::move(opener) : openWithDesktop;
}

QString CErrorReportDlg::defaultSupportAddress() {
    // The address comes as a string_view that need not end in a null, so its explicit size is
    // handed to fromUtf8.
    const std::string_view address = supportAddress();
    return QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
}

CErrorReportDlg::CErrorReportDlg(const ErrorReport& report, QWidget* parent,
                                 const QString& supportAddress)
    : QDialog(parent), report_(report), address_(supportAddress) {
    setWindowTitle(tr("Pellorin - Error Report"));
    setObjectName("CErrorReportDlg");
    auto* layout = new QVBoxLayout(this);
    headline_ = new QLabel(QString::fromStdString(report.headline()));
    headline_->setWordWrap(true);
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    headline_->setStyleSheet("color: #a00000;");
    layout->addWidget(headline_);
    auto* code = new QLabel(tr("Error Code : ") + QString::fromStdString(report.composedCode()));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(code);
    // The Details line is left out entirely when the report has no detail, rather than shown with
    // an empty value.
    if (!report.detail.empty()) {
        auto* detail = new QLabel(tr("Details : ") + QString::fromStdString(report.detail));
        detail->setWordWrap(true);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(detail);
    }
    // The support text is produced once, here, with the address given to the dialog; Copy and the
    // mail link both read it back from this read-only box.
    text_ = new QPlainTextEdit(QString::fromStdString(supportText(report, address_.toStdString())));
    text_->setReadOnly(true);
    // Stretch factor 1 gives this box all the extra height when the dialog is resized.
    layout->addWidget(text_, 1);
    auto* buttons = new QHBoxLayout;
    copy_ = new QPushButton(tr("Copy"));
    contact_ = new QPushButton(tr("Contact support"));
    screenshot_ = new QPushButton(tr("Screenshot help"));
    auto* close = new QPushButton(tr("Close"));
    buttons->addWidget(copy_);
    buttons->addWidget(contact_);
    buttons->addWidget(screenshot_);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Without an address the button is hidden, and the contact handler below also returns early,
    // so neither path opens a link with no recipient.
    contact_->setVisible(!address_.isEmpty());
    resize(620, 460);

    connect(copy_, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QApplication::clipboard();
        // QApplication::clipboard() is checked for null before use; in that case only a message
        // box is shown and nothing is copied.
        if (!clipboard) {
            QMessageBox::information(this, texts::tr(texts::kCaption), tr("Set clipboard data."));
            return;
        }
        clipboard->setText(text_->toPlainText());
        QMessageBox::information(this, texts::tr(texts::kCaption),
                                 tr("Information has been copied successfully."));
    });
    connect(contact_, &QPushButton::clicked, this, [this] {
        if (address_.isEmpty()) return;
        // When the opener reports failure, for example xdg-open could not be started, the user is
        // shown the address to write to by hand instead.
        if (!linkOpener()(mailLink()))
            QMessageBox::information(this, texts::tr(texts::kCaption),
                                     tr("Please send this information to ") + address_);
    });
    connect(screenshot_, &QPushButton::clicked, this, [this] {
        QMessageBox::information(this, texts::tr(texts::kCaption), kScreenshotHelpText);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString CErrorReportDlg::mailLink() const {
    // The link is built from the text currently in the box, so it always matches what Copy would
    // put on the clipboard.
    return QString::fromStdString(
        contactSupportLink(text_->toPlainText().toStdString(), address_.toStdString()));
}

}  // namespace pellorin::gui
