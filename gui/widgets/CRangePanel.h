// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sector range of a search: the slider over the selected drive or partition, its Min and
// Max, and the Start Sector and End Sector fields that follow the slider and can be typed in.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <cstdint>
#include <optional>

#include "widgets/CRangeSlider.h"
#include "widgets/CValueLabel.h"

namespace pellorin::gui {

class CRangePanel : public QGroupBox {
    Q_OBJECT
  public:
    explicit CRangePanel(QWidget* parent = nullptr);

    // The slider spans [start, end] with both edges there, and the fields show them.
    void setRangeFor(std::uint64_t start, std::uint64_t end);

    // The typed sectors: digits only, anything else (a sign, letters, blanks) makes a field
    // unusable (nullopt).
    std::optional<std::uint64_t> startSector() const;
    std::optional<std::uint64_t> endSector() const;
    bool startFieldEmpty() const;

    CRangeSlider* slider() const { return slider_; }
    QLineEdit* startField() const { return startField_; }
    QLineEdit* endField() const { return endField_; }

  private:
    void copyEdgesToFields();

    CRangeSlider* slider_ = nullptr;
    CValueLabel* minLabel_ = nullptr;
    CValueLabel* maxLabel_ = nullptr;
    QLineEdit* startField_ = nullptr;
    QLineEdit* endField_ = nullptr;
};

}  // namespace pellorin::gui
