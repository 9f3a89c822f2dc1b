// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CThumbsListCtrl.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace pellorin::gui {

UrlOpener desktopOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

namespace {

int screenDpi(const QWidget* w) {
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return 96;
    return static_cast<int>((screen->logicalDotsPerInchX() + screen->logicalDotsPerInchY()) / 2);
}

}  // namespace

CThumbsListCtrl::CThumbsListCtrl(QWidget* parent, ThumbnailLoader::Decoder decoder, int workers)
    : QListWidget(parent),
      loader_(new ThumbnailLoader(this, std::move(decoder), workers)),
      grid_(screenDpi(this)),
      opener_(desktopOpener()) {
    setObjectName("CThumbsListCtrl");
    setAccessibleName("Thumbs List");
    setViewMode(QListView::IconMode);
    // Items stand where the grid rules put them; Free movement is what lets them be placed,
    // dragging stays off.
    setMovement(QListView::Free);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setResizeMode(QListView::Fixed);
    setIconSize(QSize(kThumbnailWidth, kThumbnailHeight));
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    decoding_ = QPixmap(kThumbnailWidth, kThumbnailHeight);
    decoding_.fill(Qt::white);
    decodingMarked_ = decoding_;
    drawBadge(decodingMarked_);
    connect(loader_, &ThumbnailLoader::ready, this, &CThumbsListCtrl::onReady);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CThumbsListCtrl::scheduleRefresh);
    connect(this, &QListWidget::itemDoubleClicked, this, &CThumbsListCtrl::onActivated);
}

void CThumbsListCtrl::startOver() {
    loader_->dropPending();
    waiting_.clear();
    asked_.clear();
    firstTicket_ = added_;
    clear();
    grid_ = ThumbnailGrid(screenDpi(this));
}

void CThumbsListCtrl::addThumbnail(const QString& path, const QString& name, const QString& note) {
    addThumbnails({{path, name, note}});
}

void CThumbsListCtrl::addThumbnails(const QList<Entry>& entries) {
    if (entries.isEmpty()) return;
    int firstNew = count();
    bool scroll = false;
    for (const Entry& e : entries) {
        const ThumbnailSlot slot = grid_.add(static_cast<std::uint64_t>(count()));
        if (slot.clearFirst) {
            // The decodes still queued are for thumbnails about to go.
            loader_->dropPending();
            waiting_.clear();
            asked_.clear();
            firstTicket_ = added_;
            clear();
            firstNew = 0;
            emit cleared(kClearingPreviewTitle, kClearingPreviewText);
        }
        const quint64 ticket = added_++;
        auto* item = new QListWidgetItem(QIcon(e.note.isEmpty() ? decoding_ : decodingMarked_),
                                         e.note.isEmpty() ? e.name : "\u26A0 " + e.name);
        item->setData(kPathRole, e.path);
        item->setData(kStateRole, static_cast<int>(State::Decoding));
        item->setToolTip(e.note.isEmpty() ? e.path : e.path + "\n" + e.note);
        if (!e.note.isEmpty()) item->setData(Qt::AccessibleDescriptionRole, e.note);
        item->setData(kCellRole, QPoint(slot.column, static_cast<int>(slot.row)));
        addItem(item);
        scroll = scroll || slot.scrollToBottom;
        waiting_.insert(ticket);
    }
    if (scroll) scrollToBottom();
    // The new cells in view are asked for at once, so their pictures do not wait for the next
    // event loop turn; the cells they pushed out of view are dropped there.
    const auto [first, last] = cellsInView();
    for (int row = std::max(first, firstNew); row <= last; ++row) ask(row, false);
    scheduleRefresh();
}

void CThumbsListCtrl::doItemsLayout() {
    // The list view flows its items anew whenever rows are inserted, forgetting where they were
    // placed: every cell is put back in its place after each layout. Drawing waits until all
    // stand where they belong.
    QListWidget::doItemsLayout();
    const int width = viewport()->width();
    laidOutWidth_ = width;
    if (count() == 0) return;
    const int cellWidth = rectForIndex(model()->index(0, 0)).width();
    int x[kThumbnailsPerRow];
    for (int c = 0; c < kThumbnailsPerRow; ++c) x[c] = grid_.columnX(c, width, cellWidth);
    viewport()->setUpdatesEnabled(false);
    for (int row = 0; row < count(); ++row) {
        const QPoint cell = item(row)->data(kCellRole).toPoint();
        const int column = std::clamp(cell.x(), 0, kThumbnailsPerRow - 1);
        setPositionForIndex(QPoint(x[column], grid_.rowY(static_cast<std::uint64_t>(cell.y()))),
                            model()->index(row, 0));
    }
    viewport()->setUpdatesEnabled(true);
}

std::pair<int, int> CThumbsListCtrl::cellsInView() const {
    const int n = count();
    if (n == 0) return {0, -1};
    const QRect view = viewport()->rect();
    // Rows run top to bottom in item order: the first cell whose bottom and the first whose
    // top pass the view's edges bound it.
    auto firstWhere = [&](auto pred) {
        int lo = 0, hi = n;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (pred(visualItemRect(item(mid))))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    int first = firstWhere([&](const QRect& r) { return r.bottom() >= view.top(); });
    int last = firstWhere([&](const QRect& r) { return r.top() > view.bottom(); }) - 1;
    // One row beyond each edge: the row about to scroll in is asked for early.
    first = std::max(0, first - kThumbnailsPerRow);
    last = std::min(n - 1, last + kThumbnailsPerRow);
    return {first, last};
}

void CThumbsListCtrl::ask(int row, bool background) {
    const quint64 ticket = firstTicket_ + static_cast<quint64>(row);
    QListWidgetItem* it = item(row);
    if (!it) return;
    const bool wasWaiting = waiting_.erase(ticket) > 0;
    const auto asked = asked_.find(ticket);
    // Nothing to do for a cell with its picture or a request at least as urgent; a background
    // request asked for again in view is moved to the front.
    if (!wasWaiting && (asked == asked_.end() || background || !asked->second)) return;
    asked_[ticket] = background;
    loader_->request(ticket, it->data(kPathRole).toString(), background);
}

void CThumbsListCtrl::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refresh();
    });
}

void CThumbsListCtrl::refresh() {
    if (count() == 0) return;
    const auto [first, last] = cellsInView();
    if (first > last) return;
    for (quint64 ticket : loader_->keepOnly(firstTicket_ + static_cast<quint64>(first),
                                            firstTicket_ + static_cast<quint64>(last))) {
        asked_.erase(ticket);
        waiting_.insert(ticket);
    }
    for (int row = first; row <= last; ++row) ask(row, false);
    // The view is served: the idle workers take the rest, newest first (the loader takes the
    // last asked first).
    if (loader_->queuedInView() == 0) {
        while (!waiting_.empty()) {
            const quint64 ticket = *waiting_.begin();
            ask(static_cast<int>(ticket - firstTicket_), true);
        }
    }
}

void CThumbsListCtrl::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    // The columns follow the view's width.
    if (viewport()->width() != laidOutWidth_) scheduleDelayedItemsLayout();
    scheduleRefresh();
}

void CThumbsListCtrl::showEvent(QShowEvent* event) {
    QListWidget::showEvent(event);
    scheduleRefresh();
}

QRect CThumbsListCtrl::badgeRect() {
    return {3, 3, 22, 20};
}

void CThumbsListCtrl::drawBadge(QPixmap& picture) {
    // A warning triangle drawn, not a glyph: it reads the same whatever fonts the desktop has.
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = badgeRect();
    QPainterPath triangle;
    triangle.moveTo(r.center().x(), r.top());
    triangle.lineTo(r.right(), r.bottom());
    triangle.lineTo(r.left(), r.bottom());
    triangle.closeSubpath();
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(255, 200, 0));
    p.drawPath(triangle);
    p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap));
    const double x = r.center().x();
    p.drawLine(QPointF(x, r.top() + 7), QPointF(x, r.bottom() - 6));
    p.drawPoint(QPointF(x, r.bottom() - 3));
}

void CThumbsListCtrl::onReady(quint64 ticket, const QImage& image) {
    if (ticket < firstTicket_ || !asked_.erase(ticket)) return;
    QListWidgetItem* it = item(static_cast<int>(ticket - firstTicket_));
    if (!it) return;
    if (it->data(kStateRole).toInt() == static_cast<int>(State::Decoding)) {
        if (image.isNull()) {
            it->setIcon(typeIcon(it->data(kPathRole).toString()));
            it->setData(kStateRole, static_cast<int>(State::TypeIcon));
        } else {
            QPixmap picture = QPixmap::fromImage(image);
            if (!it->data(Qt::AccessibleDescriptionRole).toString().isEmpty()) drawBadge(picture);
            it->setIcon(QIcon(picture));
            it->setData(kStateRole, static_cast<int>(State::Thumbnail));
        }
    }
    if (loader_->queuedInView() == 0 && !waiting_.empty()) scheduleRefresh();
}

QIcon CThumbsListCtrl::typeIcon(const QString& path) {
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

void CThumbsListCtrl::onActivated(QListWidgetItem* item) {
    if (!item) return;
    const QString path = item->data(kPathRole).toString();
    if (!QFileInfo::exists(path)) {
        emit missingFile(path);
        return;
    }
    if (opener_) opener_(QUrl::fromLocalFile(path));
}

}  // namespace pellorin::gui
