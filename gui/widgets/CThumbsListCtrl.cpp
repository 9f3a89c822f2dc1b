// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CThumbsListCtrl.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScreen>
#include <QStyle>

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

CThumbsListCtrl::CThumbsListCtrl(QWidget* parent)
    : QListWidget(parent),
      loader_(new ThumbnailLoader(this)),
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
    connect(loader_, &ThumbnailLoader::ready, this, &CThumbsListCtrl::onReady);
    connect(this, &QListWidget::itemDoubleClicked, this, &CThumbsListCtrl::onActivated);
}

void CThumbsListCtrl::startOver() {
    loader_->dropPending();
    firstTicket_ = added_;
    clear();
    grid_ = ThumbnailGrid(screenDpi(this));
}

void CThumbsListCtrl::addThumbnail(const QString& path, const QString& name, const QString& note) {
    const ThumbnailSlot slot = grid_.add(static_cast<std::uint64_t>(count()));
    if (slot.clearFirst) {
        // The decodes still queued are for thumbnails about to go.
        loader_->dropPending();
        firstTicket_ = added_;
        clear();
        emit cleared(kClearingPreviewTitle, kClearingPreviewText);
    }
    const quint64 ticket = added_++;
    auto* item = new QListWidgetItem(QIcon(decoding_), note.isEmpty() ? name : "\u26A0 " + name);
    item->setData(kPathRole, path);
    item->setData(kStateRole, static_cast<int>(State::Decoding));
    item->setToolTip(note.isEmpty() ? path : path + "\n" + note);
    if (!note.isEmpty()) item->setData(Qt::AccessibleDescriptionRole, note);
    addItem(item);
    setPositionForIndex(QPoint(slot.x, slot.y), indexFromItem(item));
    if (slot.scrollToBottom) scrollToBottom();
    loader_->request(ticket, path);
}

void CThumbsListCtrl::onReady(quint64 ticket, const QImage& image) {
    if (ticket < firstTicket_) return;
    QListWidgetItem* it = item(static_cast<int>(ticket - firstTicket_));
    if (!it) return;
    if (image.isNull()) {
        it->setIcon(typeIcon(it->data(kPathRole).toString()));
        it->setData(kStateRole, static_cast<int>(State::TypeIcon));
    } else {
        it->setIcon(QIcon(QPixmap::fromImage(image)));
        it->setData(kStateRole, static_cast<int>(State::Thumbnail));
    }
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
