// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Thumbs List" panel of Photo Search: every carved picture as a 115 x 80 thumbnail with
// its name, in rows of five cells placed by the thumbnail grid rules, cleared after every
// 2000. Pictures are decoded by a ThumbnailLoader, the cells in view first: a cell that scrolls
// out of view before its picture is decoded gives up its place in the queue, and is asked for
// again when it comes back or when the workers have nothing in view left to do. A file that
// cannot be decoded shows the desktop's icon for its type. A file that may not be whole keeps
// a mark in its caption and a warning badge on its picture. A double click opens the file with
// the desktop's default program, through an opener tests can replace.

#include <QListWidget>
#include <QUrl>

#include <functional>
#include <set>
#include <unordered_map>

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
    static constexpr int kCellRole = Qt::UserRole + 2;  // QPoint(column, row) in the grid

    // `decoder`, `workers`: the loader's (tests slow it down or count its calls).
    explicit CThumbsListCtrl(QWidget* parent = nullptr, ThumbnailLoader::Decoder decoder = {},
                             int workers = 0);

    struct Entry {
        QString path;
        QString name;
        // Why the file may not be whole: the caption is marked and the tooltip says it.
        QString note;
    };
    // `AddThumbnail`: the carved picture at `path`, labelled `name`.
    void addThumbnail(const QString& path, const QString& name, const QString& note = {});
    // Several at once, laid out and asked for once.
    void addThumbnails(const QList<Entry>& entries);
    // Empties the panel for a new search.
    void startOver();
    void setOpener(UrlOpener opener) { opener_ = std::move(opener); }

    // Thumbnails added since the last reset, clearings included (for the tests and the tour).
    quint64 added() const { return added_; }
    ThumbnailLoader& loader() { return *loader_; }
    // The items whose cells lie in view or one row beyond it: [first, last], or empty.
    std::pair<int, int> cellsInView() const;
    // Where the warning badge of a file that may not be whole sits on its picture.
    static QRect badgeRect();
    // Lays the items out, each in its cell of the grid, the columns fitted to the view's width.
    void doItemsLayout() override;

  signals:
    // The panel was cleared after 2000 thumbnails; `title` and `text` say so.
    void cleared(const QString& title, const QString& text);
    // A double-clicked file is gone.
    void missingFile(const QString& path);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void onReady(quint64 ticket, const QImage& image);
    // Drops the requests of cells gone from view, asks for the cells in view, and once the
    // view is served, for the rest in the background.
    void refresh();
    void scheduleRefresh();
    void ask(int row, bool background);
    static void drawBadge(QPixmap& picture);
    void onActivated(QListWidgetItem* item);
    static QIcon typeIcon(const QString& path);

    ThumbnailLoader* loader_;
    ThumbnailGrid grid_;
    QPixmap decoding_;
    QPixmap decodingMarked_;
    std::set<quint64> waiting_;                // tickets of cells without picture nor request
    std::unordered_map<quint64, bool> asked_;  // tickets with a request: true in the background
    bool refreshQueued_ = false;
    int laidOutWidth_ = -1;  // the view's width at the last layout
    UrlOpener opener_;
    quint64 added_ = 0;
    quint64 firstTicket_ = 0;  // tickets below it belong to items already cleared
};

}  // namespace pellorin::gui
