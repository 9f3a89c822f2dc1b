// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rescue map of a medium as a strip, as ddrescue's viewers draw it: one bar for each equal
// share of the medium, green when all of it was read, red when it holds a bad sector, yellow
// while part of it is still to trim or scrape, grey while untried. Assistive tools read the
// shares in words from its accessible description.

#include <QWidget>

#include <string>

namespace pellorin::gui {

class CMapStrip : public QWidget {
    Q_OBJECT
  public:
    explicit CMapStrip(QWidget* parent = nullptr);
    // `strip`: one status character ('+', '-', '*', '/', '?') per share; `summary`: the same in
    // words, for the accessible description.
    void setStrip(const std::string& strip, const QString& summary);
    const std::string& strip() const { return strip_; }
    QSize sizeHint() const override { return {400, 28}; }
    QSize minimumSizeHint() const override { return {100, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string strip_;
};

}  // namespace pellorin::gui
