// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Thumbs List" panel of Photo Search: every carved picture as a 115 x 80 thumbnail with
// its name, in rows of five cells placed by the thumbnail grid rules, cleared after every
// 2000. Pictures are decoded by a ThumbnailLoader; a file that cannot be decoded shows the
// desktop's icon for its type. A double click opens the file with the desktop's default
// program, through an opener tests can replace.

#include <QListWidget>
#include <QUrl>

#include <functional>

#include "results/thumbnail_layout.h"
#include "widgets/thumbnail_loader.h"

namespace pellorin::gui {

// Opens a file or folder with the desktop (QDesktopServices by default).
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener desktopOpener();

class CThumbsListCtrl : public QListWidget {
    Q_OBJECT
  public:
    // What an item shows, in the item's role kStateRole.
    enum class State { Decoding = 0, Thumbnail = 1, TypeIcon = 2 };
    static constexpr int kPathRole = Qt::UserRole;
    static constexpr int kStateRole = Qt::UserRole + 1;

    explicit CThumbsListCtrl(QWidget* parent = nullptr);

    // `AddThumbnail`: the carved picture at `path`, labelled `name`.
    // `note`: why the file may not be whole; the caption is marked and the tooltip says it.
    void addThumbnail(const QString& path, const QString& name, const QString& note = {});
    // Empties the panel for a new search.
    void startOver();
    void setOpener(UrlOpener opener) { opener_ = std::move(opener); }

    // Thumbnails added since the last reset, clearings included (for the tests and the tour).
    quint64 added() const { return added_; }
    ThumbnailLoader& loader() { return *loader_; }

  signals:
    // The panel was cleared after 2000 thumbnails; `title` and `text` say so.
    void cleared(const QString& title, const QString& text);
    // A double-clicked file is gone.
    void missingFile(const QString& path);

  private:
    void onReady(quint64 ticket, const QImage& image);
    void onActivated(QListWidgetItem* item);
    static QIcon typeIcon(const QString& path);

    ThumbnailLoader* loader_;
    ThumbnailGrid grid_;
    QPixmap decoding_;
    UrlOpener opener_;
    quint64 added_ = 0;
    quint64 firstTicket_ = 0;  // tickets below it belong to items already cleared
};

}  // namespace pellorin::gui
