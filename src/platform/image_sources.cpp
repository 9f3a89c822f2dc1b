// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image_sources.h"

#include <fcntl.h>
#include <libewf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/file_source.h"

namespace pellorin {

namespace fs = std::filesystem;

namespace {

// Split images are numbered with three digits, .001 to .999.
constexpr int kMaxSegments = 999;

std::array<std::uint8_t, 512> readHead(const std::string& path, std::size_t& got) {
    std::array<std::uint8_t, 512> head{};
    got = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return head;
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    if (n > 0) got = static_cast<std::size_t>(n);
    return head;
}

bool startsWith(const std::array<std::uint8_t, 512>& head, std::size_t got, std::size_t at,
                std::string_view magic) {
    return got >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "card.001" -> "card.", 1; nothing for a name that does not end in three digits.
std::optional<std::pair<std::string, int>> segmentName(const std::string& path) {
    if (path.size() < 5 || path[path.size() - 4] != '.') return std::nullopt;
    int n = 0;
    for (std::size_t i = path.size() - 3; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return std::nullopt;
        n = n * 10 + (path[i] - '0');
    }
    return std::make_pair(path.substr(0, path.size() - 3), n);
}

std::string segmentPath(const std::string& base, int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", n);
    return base + digits;
}

// One medium over the segments of a split raw image, each a raw image file of its own.
class SplitRawSource final : public SectorSource {
  public:
    SplitRawSource(std::string path, std::vector<std::unique_ptr<FileSectorSource>> parts)
        : path_(std::move(path)), parts_(std::move(parts)) {
        for (const auto& p : parts_) {
            starts_.push_back(size_);
            size_ += p->sizeBytes();
        }
    }
    const std::string& path() const override { return path_; }
    std::uint64_t sizeBytes() const override { return size_; }

    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
        std::size_t done = 0;
        while (done < out.size() && offset + done < size_) {
            const std::uint64_t at = offset + done;
            std::size_t i = static_cast<std::size_t>(
                std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin() - 1);
            const std::uint64_t inPart = at - starts_[i];
            const std::uint64_t left = parts_[i]->sizeBytes() - inPart;
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, left));
            auto got = parts_[i]->readAt(inPart, out.subspan(done, want));
            if (!got) return got.error();
            done += *got;
            if (*got < want) break;  // a segment shorter now than at open
        }
        return done;
    }

    Result<std::uint64_t> currentSizeBytes() override {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            auto now = parts_[i]->currentSizeBytes();
            if (!now) return now.error();
            // A segment cut short ends the medium there.
            if (*now < parts_[i]->sizeBytes()) return total + *now;
            total += parts_[i]->sizeBytes();
        }
        return total;
    }

  private:
    std::string path_;
    std::vector<std::unique_ptr<FileSectorSource>> parts_;
    std::vector<std::uint64_t> starts_;
    std::uint64_t size_ = 0;
};

std::string ewfMessage(libewf_error_t* error) {
    if (!error) return "unknown error";
    char text[512] = {};
    if (libewf_error_sprint(error, text, sizeof text) < 0) std::strcpy(text, "unknown error");
    libewf_error_free(&error);
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// An Expert Witness image (E01 and its segments E02 ...). libewf's handle is not to be used by
// two threads at once; the engines read one source from one thread, the lock makes sure.
class EwfSource final : public SectorSource {
  public:
    static Result<std::unique_ptr<SectorSource>> open(const std::string& path) {
        libewf_error_t* error = nullptr;
        char** names = nullptr;
        int count = 0;
        if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count,
                        &error) != 1)
            return makeError(ErrorKind::Io, "cannot open the E01 image " + path +
                                                ": its segment files: " + ewfMessage(error));
        libewf_handle_t* handle = nullptr;
        if (libewf_handle_initialize(&handle, &error) != 1) {
            libewf_glob_free(names, count, nullptr);
            return makeError(ErrorKind::Io, "cannot open " + path + ": " + ewfMessage(error));
        }
        const int opened = libewf_handle_open(handle, names, count, LIBEWF_OPEN_READ, &error);
        libewf_glob_free(names, count, nullptr);
        size64_t size = 0;
        if (opened != 1 || libewf_handle_get_media_size(handle, &size, &error) != 1) {
            const std::string why = ewfMessage(error);
            libewf_handle_free(&handle, nullptr);
            return makeError(ErrorKind::Io, "cannot open the E01 image " + path + ": " + why);
        }
        return std::unique_ptr<SectorSource>(new EwfSource(path, handle, size));
    }

    ~EwfSource() override {
        libewf_handle_close(handle_, nullptr);
        libewf_handle_free(&handle_, nullptr);
    }
    EwfSource(const EwfSource&) = delete;
    EwfSource& operator=(const EwfSource&) = delete;

    const std::string& path() const override { return path_; }
    std::uint64_t sizeBytes() const override { return size_; }

    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
        if (offset >= size_ || out.empty()) return std::size_t{0};
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
        std::lock_guard lock(mutex_);
        libewf_error_t* error = nullptr;
        const ssize_t n = libewf_handle_read_random(handle_, out.data(), want,
                                                    static_cast<off64_t>(offset), &error);
        if (n < 0)
            return makeError(ErrorKind::Io, "cannot read " + path_ + " at byte " +
                                                std::to_string(offset) + ": " + ewfMessage(error));
        return static_cast<std::size_t>(n);
    }

    Result<std::uint64_t> currentSizeBytes() override {
        // The segment files gone: the medium went with them.
        if (!isRegularFile(path_)) return errnoError(ENOENT, "cannot read " + path_);
        return size_;
    }

  private:
    EwfSource(std::string path, libewf_handle_t* handle, std::uint64_t size)
        : path_(std::move(path)), handle_(handle), size_(size) {}

    std::string path_;
    libewf_handle_t* handle_ = nullptr;
    std::uint64_t size_ = 0;
    std::mutex mutex_;
};

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

ImageKind imageKindOf(const std::string& path) {
    if (!isRegularFile(path)) return {};
    std::size_t got = 0;
    const auto head = readHead(path, got);
    auto is = [&](std::size_t at, std::string_view magic) { return startsWith(head, got, at, magic); };
    if (is(0, std::string_view("EVF\x09\x0d\x0a\xff\x00", 8))) return {ImageForm::Ewf, {}, {}};
    if (is(0, std::string_view("EVF2\x0d\x0a\x81\x00", 8)))
        return {ImageForm::Unsupported, "Expert Witness image of version 2 (Ex01)",
                "export it as a raw image with the tool that made it"};
    if (is(0, std::string_view("LVF\x09\x0d\x0a\xff\x00", 8)))
        return {ImageForm::Unsupported, "logical evidence file (L01)",
                "it holds copies of files, not a disk: open it with the tool that made it"};
    if (is(0, "QFI\xfb")) return {ImageForm::Unsupported, "QEMU qcow2 disk image", {}};
    if (is(0, "KDMV") || is(0, "# Disk DescriptorFile"))
        return {ImageForm::Unsupported, "VMware VMDK disk image", {}};
    if (is(0, "vhdxfile")) return {ImageForm::Unsupported, "Hyper-V VHDX disk image", {}};
    if (is(0, "conectix")) return {ImageForm::Unsupported, "dynamic VHD disk image", {}};
    if (is(0, "<<< ") && got >= 0x44 && head[0x40] == 0x7F && head[0x41] == 0x10 &&
        head[0x42] == 0xDA && head[0x43] == 0xBE)
        return {ImageForm::Unsupported, "VirtualBox VDI disk image", {}};
    // The first segment of a split image, even when one after it is missing (opening says so).
    if (const auto seg = segmentName(path); seg && seg->second == 1)
        for (int n = 2; n <= 4; ++n)
            if (isRegularFile(segmentPath(seg->first, n))) return {ImageForm::SplitRaw, {}, {}};
    return {};
}

Result<std::vector<std::string>> splitSegments(const std::string& first) {
    const auto seg = segmentName(first);
    if (!seg || seg->second != 1)
        return makeError(ErrorKind::InvalidArgument, first + " is not the first segment (.001) of a split image");
    std::vector<std::string> parts;
    int n = 1;
    for (; n <= kMaxSegments && isRegularFile(segmentPath(seg->first, n)); ++n)
        parts.push_back(segmentPath(seg->first, n));
    // A later segment after a missing one: the image is not whole.
    for (int k = n + 1; k <= std::min(n + 16, kMaxSegments); ++k)
        if (fs::exists(segmentPath(seg->first, k)))
            return makeError(ErrorKind::NotFound,
                             "the split image " + first + " is missing its segment " +
                                 segmentPath(seg->first, n) + " (" + segmentPath(seg->first, k) +
                                 " follows it)");
    return parts;
}

Result<std::unique_ptr<SectorSource>> openSectorSource(const std::string& path,
                                                       DeviceOpener* fallback) {
    const ImageKind kind = imageKindOf(path);
    switch (kind.form) {
        case ImageForm::Ewf:
            return EwfSource::open(path);
        case ImageForm::SplitRaw: {
            auto names = splitSegments(path);
            if (!names) return names.error();
            std::vector<std::unique_ptr<FileSectorSource>> parts;
            for (const std::string& name : *names) {
                auto part = FileSectorSource::open(name);
                if (!part) return part.error();
                parts.push_back(std::move(part.value()));
            }
            return std::unique_ptr<SectorSource>(new SplitRawSource(path, std::move(parts)));
        }
        case ImageForm::Unsupported: {
            std::string advice = kind.advice;
            if (advice.empty()) {
                std::string raw = fs::path(path).replace_extension(".img").string();
                if (raw == path) raw += ".img";
                advice = "convert it to a raw image first, for example: qemu-img convert -O raw " +
                         shellQuoted(path) + " " + shellQuoted(raw);
            }
            return makeError(ErrorKind::Unsupported,
                             path + " is a " + kind.formatName + ", which Pellorin does not read; " +
                                 advice);
        }
        case ImageForm::Raw:
            break;
    }
    auto r = FileSectorSource::open(path, fallback);
    if (!r) return r.error();
    return std::unique_ptr<SectorSource>(std::move(r.value()));
}

std::optional<std::uint64_t> imageMediaSize(const std::string& path) {
    const ImageForm form = imageKindOf(path).form;
    if (form != ImageForm::Ewf && form != ImageForm::SplitRaw) return std::nullopt;
    auto source = openSectorSource(path);
    if (!source) return std::nullopt;
    return (*source)->sizeBytes();
}

}  // namespace pellorin
