// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CRangePanel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "widgets/gui_texts.h"

namespace pellorin::gui {

namespace {

// Leading and trailing whitespace is trimmed first, so " 42 " gives 42. An empty field and text
// that does not parse as a base-10 unsigned number both give nullopt.
std::optional<std::uint64_t> parseSectorField(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

CRangePanel::CRangePanel(QWidget* parent) : QGroupBox(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(texts::tr(texts::kRangeCaption));
    caption->setWordWrap(true);
    layout->addWidget(caption);
    // The lowest and highest sectors stand at the slider's ends, on its line: a line less
    // for a 600-pixel screen.
    slider_ = new CRangeSlider;
    auto* minMax = new QHBoxLayout;
    minLabel_ = new CValueLabel("Lowest sector");
    minLabel_->setValue(tr("Min"));
    maxLabel_ = new CValueLabel("Highest sector");
    maxLabel_->setValue(tr("Max"));
    minMax->addWidget(minLabel_);
    minMax->addWidget(slider_, 1);
    minMax->addWidget(maxLabel_);
    layout->addLayout(minMax);
    auto* fields = new QHBoxLayout;
    startField_ = new QLineEdit;
    endField_ = new QLineEdit;
    fields->addWidget(new QLabel(tr("Start Sector")));
    fields->addWidget(startField_);
    fields->addWidget(new QLabel(tr("End Sector")));
    fields->addWidget(endField_);
    layout->addLayout(fields);
    // The lambda ignores which edge moved and rewrites both fields from the model, so typed text
    // is overwritten whenever the slider changes.
    connect(slider_, &CRangeSlider::rangeChanged, this, [this](int) { copyEdgesToFields(); });
    slider_->setAccessibleName("Sector range");
    startField_->setAccessibleName("Start Sector");
    endField_->setAccessibleName("End Sector");
}

void CRangePanel::setRangeFor(std::uint64_t start, std::uint64_t end) {
    // The range is set before the edges; both take doubles, so the sector numbers are converted
    // here.
    slider_->setRange(double(start), double(end));
    slider_->setEdges(double(start), double(end));
    // These replace the placeholder "Min" and "Max" that the constructor shows before any drive is
    // chosen.
    minLabel_->setValue(tr("Min: ") + QString::number(start));
    maxLabel_->setValue(tr("Max: ") + QString::number(end));
    // The fields are filled here because setRangeFor changes the slider without emitting
    // rangeChanged.
    copyEdgesToFields();
}

void CRangePanel::copyEdgesToFields() {
    startField_->setText(QString::number(static_cast<qulonglong>(slider_->model().left())));
    endField_->setText(QString::number(static_cast<qulonglong>(slider_->model().right())));
}

std::optional<std::uint64_t> CRangePanel::startSector() const {
    return parseSectorField(startField_->text());
}

std::optional<std::uint64_t> CRangePanel::endSector() const {
    return parseSectorField(endField_->text());
}

// This tells a blank field apart from one holding invalid text, since startSector() returns
// nullopt for both.
bool CRangePanel::startFieldEmpty() const {
    return startField_->text().trimmed().isEmpty();
}

}  // namespace pellorin::gui
