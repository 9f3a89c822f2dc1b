// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A label that shows a value: a count, a file name, a result line. A QLabel given an accessible
// name is read by that name alone, so its text never reaches a screen reader; this one keeps
// the name fixed (what the value is, so assistive tools can find it) and gives its text as the
// accessible description, which follows every change.

#include <QLabel>

namespace pellorin::gui {

class CValueLabel : public QLabel {
    Q_OBJECT
  public:
    explicit CValueLabel(const QString& accessibleName, QWidget* parent = nullptr);

    // Shows `text` and hands it to assistive tools.
    void setValue(const QString& text);
    void clearValue() { setValue(QString()); }

  private:
    // Set through setValue() only, so the description cannot fall behind the text.
    using QLabel::clear;
    using QLabel::setNum;
    using QLabel::setText;
};

}  // namespace pellorin::gui
