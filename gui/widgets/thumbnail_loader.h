// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decodes carved pictures into 115 x 80 thumbnails off the GUI thread, so the grid fills while
// the scan runs without taking its time. One low-priority worker decodes the newest request
// first (the one the grid has just scrolled to); a cleared grid drops what it had asked for.
// A JPEG is decoded at reduced size (QImageReader::setScaledSize lets the JPEG decoder skip
// most of the work); an embedded Exif thumbnail or a RAW file's preview JPEG is preferred.

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace pellorin::gui {

// The thumbnail of the picture at `path`: a 115 x 80 white canvas with the picture fitted in
// by the thumbnail rules; a null image when it cannot be decoded.
QImage decodeThumbnail(const QString& path);

class ThumbnailLoader : public QObject {
    Q_OBJECT
  public:
    explicit ThumbnailLoader(QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Asks for the thumbnail of `path`; `ready` follows with the same `ticket`.
    void request(quint64 ticket, const QString& path);
    // Forgets every request not yet decoded.
    void dropPending();
    // Requests not yet answered (queued or being decoded).
    int pending() const;

  signals:
    // On the GUI thread; `image` is null when the file could not be decoded.
    void ready(quint64 ticket, const QImage& image);

  private:
    struct Job {
        quint64 ticket;
        QString path;
    };
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> queue_;
    int busy_ = 0;
    std::jthread worker_;
};

}  // namespace pellorin::gui
