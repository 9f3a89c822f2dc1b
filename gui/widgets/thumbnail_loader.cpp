// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/thumbnail_loader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "results/embedded_preview.h"
#include "results/thumbnail_layout.h"

namespace pellorin::gui {

namespace {

// An embedded preview larger than this is not worth reading for a thumbnail.
constexpr std::uint64_t kMaxPreviewBytes = 32ULL << 20;

// Reads `device` at about the size it will be drawn: setScaledSize before read() lets the
// JPEG decoder scale by 1/2, 1/4 or 1/8 while it decodes.
QImage readScaled(QIODevice* device) {
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        const ThumbnailFit fit = fitThumbnail(static_cast<std::uint32_t>(size.width()),
                                              static_cast<std::uint32_t>(size.height()));
        // Read at twice the drawn size, so the smooth scaling below has pixels to work with
        // when the picture is turned by its orientation.
        const int scale = 2;
        if (!fit.placeholder && size.width() > fit.drawWidth * scale)
            reader.setScaledSize(size.scaled(std::max(1, fit.drawWidth * scale),
                                             std::max(1, fit.drawHeight * scale),
                                             Qt::KeepAspectRatio));
    }
    return reader.read();
}

// The picture fitted into the white 115 x 80 canvas, centred on its free axis.
QImage onCanvas(const QImage& picture) {
    const ThumbnailFit fit = fitThumbnail(static_cast<std::uint32_t>(picture.width()),
                                          static_cast<std::uint32_t>(picture.height()));
    if (fit.placeholder || fit.drawWidth <= 0 || fit.drawHeight <= 0) return {};
    QImage canvas(kThumbnailWidth, kThumbnailHeight, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(fit.offsetX, fit.offsetY, fit.drawWidth, fit.drawHeight), picture);
    return canvas;
}

}  // namespace

QImage decodeThumbnail(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(static_cast<qint64>(kEmbeddedPreviewHead));
    const auto bytes = ByteSpan(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                static_cast<std::size_t>(head.size()));
    for (const EmbeddedJpeg& e :
         findEmbeddedJpegs(bytes, static_cast<std::uint64_t>(file.size()))) {
        if (e.length > kMaxPreviewBytes || !file.seek(static_cast<qint64>(e.offset))) continue;
        QByteArray jpeg = file.read(static_cast<qint64>(e.length));
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::ReadOnly);
        const QImage picture = readScaled(&buffer);
        // A thumbnail smaller than the cell (an 80-pixel Exif preview of a turned photo) is
        // still better than decoding the whole picture.
        if (!picture.isNull()) return onCanvas(picture);
    }
    if (!file.seek(0)) return {};
    const QImage picture = readScaled(&file);
    return picture.isNull() ? QImage() : onCanvas(picture);
}

ThumbnailLoader::ThumbnailLoader(QObject* parent) : QObject(parent) {
    worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

ThumbnailLoader::~ThumbnailLoader() {
    dropPending();
    worker_.request_stop();
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void ThumbnailLoader::request(quint64 ticket, const QString& path) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({ticket, path});
    }
    wake_.notify_one();
}

void ThumbnailLoader::dropPending() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

int ThumbnailLoader::pending() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size()) + busy_;
}

void ThumbnailLoader::run(std::stop_token stop) {
    // The scan comes first: at the lowest niceness this thread gets a small share of a core
    // the reader and the carver keep busy, and any idle core in full. (On Linux a thread's
    // niceness is its own, set through its thread id.)
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return !queue_.empty(); });
            if (stop.stop_requested()) return;
            job = std::move(queue_.back());
            queue_.pop_back();
            ++busy_;
        }
        QImage image = decodeThumbnail(job.path);
        QMetaObject::invokeMethod(
            this,
            [this, ticket = job.ticket, image = std::move(image)] {
                {
                    std::lock_guard lock(mutex_);
                    --busy_;
                }
                emit ready(ticket, image);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace pellorin::gui
