// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CMapStrip.h"

#include <QPainter>

namespace pellorin::gui {

namespace {

// Any character other than the four listed, including '?', falls to grey, so unknown statuses draw
// as untried.
QColor colourOf(char status) {
    switch (status) {
        case '+':
            return QColor(0x2e, 0x9e, 0x44);  // read
        case '-':
            return QColor(0xd0, 0x2f, 0x2f);  // bad sector
        case '*':
        case '/':
            return QColor(0xe8, 0xb4, 0x1c);  // still to trim or scrape
        default:
            return QColor(0x9a, 0x9a, 0x9a);  // untried
    }
}

}  // namespace

CMapStrip::CMapStrip(QWidget* parent) : QWidget(parent) {
    setAccessibleName(tr("Map of the medium"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CMapStrip::setStrip(const std::string& strip, const QString& summary) {
    strip_ = strip;
    setAccessibleDescription(summary);
    setToolTip(summary);
    update();
}

void CMapStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Shrinking by one pixel keeps the outline drawn at the end inside the widget; on a
    // 400-pixel-wide widget r is 399 wide.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    // The whole strip is painted untried grey first, so an empty strip still shows as one grey
    // bar.
    p.fillRect(r, colourOf('?'));
    if (!strip_.empty()) {
        const double w = static_cast<double>(r.width()) / static_cast<double>(strip_.size());
        for (std::size_t i = 0; i < strip_.size(); ++i) {
            const int x0 = r.left() + static_cast<int>(w * static_cast<double>(i));
            const int x1 = r.left() + static_cast<int>(w * static_cast<double>(i + 1));
            // Bar edges come from truncating multiples of the share width, so bars meet without
            // gaps. With 399 pixels and 3 shares they span 0–133, 133–266 and 266–399. The minimum
            // of one pixel keeps every share visible when there are more shares than pixels, with
            // later shares painting over earlier ones.
            p.fillRect(QRect(x0, r.top(), std::max(1, x1 - x0), r.height()), colourOf(strip_[i]));
        }
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(r);
}

}  // namespace pellorin::gui
