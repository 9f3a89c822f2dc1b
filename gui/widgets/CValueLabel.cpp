// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CValueLabel.h"

namespace pellorin::gui {

CValueLabel::CValueLabel(const QString& accessibleName, QWidget* parent) : QLabel(parent) {
    setAccessibleName(accessibleName);
}

// Text and accessible description are set together, so a screen reader always reads the current
// value.
void CValueLabel::setValue(const QString& text) {
    QLabel::setText(text);
    setAccessibleDescription(text);
}

}  // namespace pellorin::gui
