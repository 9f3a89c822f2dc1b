// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/thumbnail_loader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QThread>

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "results/embedded_preview.h"
#include "results/thumbnail_layout.h"

namespace pellorin::gui {

namespace {

// An embedded preview larger than this is not worth reading for a thumbnail.
constexpr std::uint64_t kMaxPreviewBytes = 32ULL << 20;
constexpr int kMaxDecodeMiB = 128;

// Reads `device` at about the size it will be drawn: setScaledSize before read() lets the
// JPEG decoder scale by 1/2, 1/4 or 1/8 while it decodes.
QImage readScaled(QIODevice* device) {
    QImageReader reader(device);
    reader.setAutoTransform(true);
    // A picture that cannot be read at reduced size (PNG, GIF, BMP) is decoded whole: one of
    // more than 128 MiB of pixels gets its type icon instead of that much memory per worker.
    reader.setAllocationLimit(kMaxDecodeMiB);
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
        // A preview past the head (MPF's) is only claimed by its index until read.
        if (jpeg.size() < 2 || static_cast<std::uint8_t>(jpeg[0]) != 0xFF ||
            static_cast<std::uint8_t>(jpeg[1]) != 0xD8)
            continue;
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

int thumbnailWorkerCount() {
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

ThumbnailLoader::ThumbnailLoader(QObject* parent, Decoder decoder, int workers)
    : QObject(parent), decoder_(decoder ? std::move(decoder) : Decoder(decodeThumbnail)) {
    startWorkers(workers > 0 ? std::min(workers, 16) : thumbnailWorkerCount(), yielding_);
}

ThumbnailLoader::~ThumbnailLoader() {
    dropPending();
    for (auto& w : workers_) w.request_stop();
    wake_.notify_all();
    workers_.clear();  // joins
    retired_.clear();
}

void ThumbnailLoader::startWorkers(int count, bool yielding) {
    for (int i = 0; i < count; ++i)
        workers_.emplace_back([this, yielding](std::stop_token stop) { run(stop, yielding); });
}

void ThumbnailLoader::setYielding(bool yielding) {
    if (yielding == yielding_) return;
    yielding_ = yielding;
    // The workers retired at the change before have had a whole scan's time to finish their
    // last picture: joining them does not hold up the GUI thread.
    retired_.clear();
    const int count = workers();
    for (auto& w : workers_) {
        w.request_stop();
        retired_.push_back(std::move(w));
    }
    workers_.clear();
    wake_.notify_all();
    startWorkers(count, yielding);
}

void ThumbnailLoader::request(quint64 ticket, const QString& path, bool background) {
    {
        std::lock_guard lock(mutex_);
        if (!background)
            std::erase_if(background_, [&](const Job& job) { return job.ticket == ticket; });
        (background ? background_ : queue_).push_back({ticket, path, background});
    }
    wake_.notify_one();
}

std::vector<quint64> ThumbnailLoader::keepOnly(quint64 first, quint64 last) {
    std::vector<quint64> gone;
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Job& job) {
        if (job.ticket >= first && job.ticket <= last) return false;
        gone.push_back(job.ticket);
        return true;
    });
    dropped_ += gone.size();
    return gone;
}

void ThumbnailLoader::dropPending() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    background_.clear();
}

int ThumbnailLoader::pending() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size() + background_.size()) + busy_;
}

int ThumbnailLoader::pendingBackground() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(background_.size()) + busyBackground_;
}

int ThumbnailLoader::queuedInView() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size());
}

quint64 ThumbnailLoader::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void ThumbnailLoader::run(std::stop_token stop, bool yielding) {
    // The scan comes first: at the lowest niceness a worker gets a small share of a core the
    // reader and the carver keep busy, and any idle core in full. (On Linux a thread's
    // niceness is its own, set through its thread id; QThread's priorities do nothing for
    // ordinary threads there.)
    if (yielding) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return !queue_.empty() || !background_.empty(); });
            if (stop.stop_requested()) return;
            // The newest cell in view is the one the grid has just scrolled to.
            std::deque<Job>& from = queue_.empty() ? background_ : queue_;
            job = std::move(from.back());
            from.pop_back();
            ++busy_;
            if (job.background) ++busyBackground_;
        }
        QImage image = decoder_(job.path);
        QMetaObject::invokeMethod(
            this,
            [this, ticket = job.ticket, background = job.background, image = std::move(image)] {
                {
                    std::lock_guard lock(mutex_);
                    --busy_;
                    if (background) --busyBackground_;
                }
                emit ready(ticket, image);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace pellorin::gui
