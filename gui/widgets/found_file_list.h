// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The found-file list of Video and Raw Search: one row per carved file as it is closed (name
// with its type's icon, type, size, start sector), cleared after every 2000 rows so the list
// never slows the search. A double click opens the file with the desktop's default program.

#include <QAbstractTableModel>
#include <QTableView>

#include <cstdint>
#include <vector>

#include "widgets/CThumbsListCtrl.h"

namespace pellorin::gui {

struct FoundFileRow {
    QString name;
    QString type;  // extension without dot, upper-cased
    std::uint64_t bytes = 0;
    std::uint64_t startSector = 0;
    QString path;
    QString note;  // why the file may not be whole: marked and said in its tooltip
};

class FoundFileModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Name, Type, Size, StartSector, ColumnCount };
    static constexpr std::size_t kMaxRows = 2000;

    using QAbstractTableModel::QAbstractTableModel;

    // Appends a row; true when the list was cleared first (it held kMaxRows rows).
    bool add(FoundFileRow row);
    void clear();
    const FoundFileRow& row(int r) const { return rows_.at(static_cast<std::size_t>(r)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<FoundFileRow> rows_;
    mutable QString iconExtension_;  // one-entry cache: the icon of the last type looked up
    mutable QIcon icon_;
};

class CFoundFileList : public QTableView {
    Q_OBJECT
  public:
    explicit CFoundFileList(QWidget* parent = nullptr);

    void addFile(FoundFileRow row);
    void startOver() { model_->clear(); }
    FoundFileModel* foundModel() const { return model_; }
    void setOpener(UrlOpener opener) { opener_ = std::move(opener); }

  signals:
    // The list was cleared after 2000 files; `title` and `text` say so.
    void cleared(const QString& title, const QString& text);
    void missingFile(const QString& path);

  private:
    FoundFileModel* model_;
    UrlOpener opener_;
};

inline constexpr const char* kClearingFilesTitle = "Clearing recovered file window...";
inline constexpr const char* kClearingFilesText =
    "To maintain the speed of recovery, recovered file window is cleared after every 2000 files.";

}  // namespace pellorin::gui
