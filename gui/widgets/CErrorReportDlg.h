// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error report of a failed engine step: headline, composed code, the text to send to
// support, and the commands that help the user send it.

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

#include "support/error_report.h"

namespace pellorin::gui {

class CErrorReportDlg : public QDialog {
    Q_OBJECT
  public:
    // `supportAddress`: where the report is to be mailed (the build's by default); without
    // one the text names none and "Contact support" is not offered.
    explicit CErrorReportDlg(const ErrorReport& report, QWidget* parent = nullptr,
                             const QString& supportAddress = defaultSupportAddress());
    static QString defaultSupportAddress();

    QString supportTextShown() const { return text_->toPlainText(); }
    QString headlineShown() const { return headline_->text(); }
    // The mailto: link "Contact support" opens.
    QString mailLink() const;

    // How a link is opened (xdg-open by default); tests replace it.
    static void setLinkOpener(std::function<bool(const QString&)> opener);

    QPushButton* copyButton() const { return copy_; }
    QPushButton* contactButton() const { return contact_; }
    QPushButton* screenshotButton() const { return screenshot_; }

  private:
    ErrorReport report_;
    QString address_;
    QLabel* headline_;
    QPlainTextEdit* text_;
    QPushButton* copy_;
    QPushButton* contact_;
    QPushButton* screenshot_;
};

// Opens `url` with the desktop's handler (xdg-open); false when that could not be started.
bool openWithDesktop(const QString& url);

}  // namespace pellorin::gui
