// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decodes carved pictures into 115 x 80 thumbnails off the GUI thread, so the grid fills while
// the scan runs without taking its time. While a scan runs, a few workers at the lowest
// niceness (they get a core only when the scan leaves it idle) take the newest request of the
// cells in view first; once it has ended, workers of ordinary niceness take over, so the
// pictures still to decode do not wait behind whatever else keeps the machine busy. A
// request whose cell scrolled out of view is dropped, so the workers never fall behind on
// pictures nobody sees. Background requests (cells out of view, asked for while the workers
// have nothing else) wait behind every request in view.
// An embedded Exif/MPF thumbnail or a RAW file's preview JPEG is decoded instead of the picture
// where there is one; a JPEG is decoded at reduced size (QImageReader::setScaledSize lets the
// JPEG decoder skip most of the work).

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pellorin::gui {

// The thumbnail of the picture at `path`: a 115 x 80 white canvas with the picture fitted in
// by the thumbnail rules; a null image when it cannot be decoded.
QImage decodeThumbnail(const QString& path);

// Workers for a machine: every core, as they run only on what the scan leaves idle, and no
// more than four (a thumbnail is small work; more threads only cost memory).
int thumbnailWorkerCount();

class ThumbnailLoader : public QObject {
    Q_OBJECT
  public:
    using Decoder = std::function<QImage(const QString& path)>;

    // `decoder` turns a path into its thumbnail on a worker (decodeThumbnail by default);
    // `workers` 0: thumbnailWorkerCount().
    explicit ThumbnailLoader(QObject* parent = nullptr, Decoder decoder = {}, int workers = 0);
    ~ThumbnailLoader() override;

    // Asks for the thumbnail of `path`; `ready` follows with the same `ticket`, unless the
    // request is dropped first. A background request waits behind every other; asking again
    // in view moves it to the front.
    void request(quint64 ticket, const QString& path, bool background = false);
    // The cells in view hold tickets [first, last]: queued requests outside it are dropped
    // (background requests are kept) and their tickets returned.
    std::vector<quint64> keepOnly(quint64 first, quint64 last);
    // Forgets every request not yet decoded.
    void dropPending();
    // Requests not yet answered (queued or being decoded).
    int pending() const;
    // Background requests among them.
    int pendingBackground() const;
    // Requests in view not yet taken by a worker.
    int queuedInView() const;
    int workers() const { return static_cast<int>(workers_.size()); }
    // Whether a scan runs beside the workers: they yield to it (lowest niceness), or not.
    // A thread cannot take back a niceness it gave up, so a change starts new workers and lets
    // the others go after their current picture. Starts yielding.
    void setYielding(bool yielding);
    bool yielding() const { return yielding_; }
    // Requests dropped because their cell left the view, since the loader was made.
    quint64 dropped() const;

  signals:
    // On the GUI thread; `image` is null when the file could not be decoded.
    void ready(quint64 ticket, const QImage& image);

  private:
    struct Job {
        quint64 ticket = 0;
        QString path;
        bool background = false;
    };
    void run(std::stop_token stop, bool yielding);
    void startWorkers(int count, bool yielding);

    Decoder decoder_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> queue_;       // in view, oldest first
    std::deque<Job> background_;  // out of view, oldest first
    int busy_ = 0;
    int busyBackground_ = 0;
    quint64 dropped_ = 0;
    bool yielding_ = true;
    std::vector<std::jthread> workers_;
    std::vector<std::jthread> retired_;  // asked to stop at the last change
};

}  // namespace pellorin::gui
