// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_images.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace pellorin::test {

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Hashes byte by byte, XOR then multiply, with the product wrapping modulo 2^64; the result
// depends only on the bytes, so one script gives the same cache folder in every run and build.
std::uint64_t fnv1a(const std::string& s, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string readAll(int fd) {
    std::string out;
    std::array<char, 65536> buf;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and the shell reads no character specially.
std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q.push_back(c);
    }
    return q + "'";
}

fs::path imageDir(const std::string& script, const std::vector<std::string>& args) {
    // Image builds in this process run one at a time, so two tests asking for the same image never
    // run make.sh into one folder together.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const fs::path scripts = PELLORIN_TEST_IMAGE_SCRIPTS;
    const fs::path scriptPath = scripts / (script + ".sh");
    // The key holds the script, lib.sh and each argument after a newline; a change to any of them
    // gives a new hash and so a new folder, while older folders stay in the cache.
    std::string key = readText(scriptPath) + readText(scripts / "lib.sh");
    // Stand-in files are part of the images of the scripts that make them.
    if (key.find("synth_files.py") != std::string::npos)
        key += readText(scripts / "synth_files.py");
    for (const auto& a : args) key += "\n" + a;
    char hash[32];
    // Sixteen zero-padded hex digits, well within the 32-byte buffer.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(key)));
    std::string name = script;
    for (const auto& a : args) name += "-" + a;
    const fs::path cache = PELLORIN_TEST_IMAGE_CACHE;
    const fs::path dir = cache / (name + "-" + hash);
    // .done marks a finished build; a folder without it, such as one left by a build that stopped,
    // is built again.
    if (fs::exists(dir / ".done")) return dir;

    std::string cmd = "bash " + shellQuote((scripts / "make.sh").string()) + " " +
                      shellQuote(script) + " " + shellQuote(dir.string());
    for (const auto& a : args) cmd += " " + shellQuote(a);
    // Standard error is merged into standard output, so a failing script's full output appears in
    // the failure message.
    CliRun r = runShell(cmd + " 2>&1");
    // Success needs both exit status 0 and the .done marker.
    if (r.exitCode != 0 || !fs::exists(dir / ".done")) {
        ADD_FAILURE() << "test image script " << script << " failed (" << r.exitCode << "):\n"
                      << r.out;
        return {};
    }
    return dir;
}

std::string imagePath(const std::string& script, const std::vector<std::string>& args) {
    fs::path d = imageDir(script, args);
    return d.empty() ? std::string() : (d / "image.img").string();
}

fs::path sparseCopy(const fs::path& image, const TempDir& dir, const std::string& name) {
    const fs::path to = dir / name;
    // cp --sparse=always leaves holes for runs of zero bytes in the copy.
    const CliRun cp = runShell("cp --sparse=always " + shellQuote(image.string()) + " " +
                               shellQuote(to.string()));
    if (cp.exitCode != 0) {
        ADD_FAILURE() << "cannot copy " << image << ": " << cp.err;
        return {};
    }
    return to;
}

std::vector<ManifestEntry> readManifest(const fs::path& dir) {
    std::vector<ManifestEntry> entries;
    std::ifstream in(dir / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string state, path, size;
        // A line needs three tab-separated fields and is skipped otherwise; std::stoull throws on
        // a size that is not a number.
        if (!std::getline(ls, state, '\t') || !std::getline(ls, path, '\t') ||
            !std::getline(ls, size))
            continue;
        // Any state other than "deleted" counts as a present file.
        entries.push_back({state == "deleted", path, std::stoull(size)});
    }
    return entries;
}

std::vector<std::uint8_t> readFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

CliRun runShell(const std::string& command) {
    CliRun r;
    FILE* p = ::popen(command.c_str(), "r");
    // When popen fails, exitCode stays -1 and both outputs stay empty.
    if (!p) return r;
    r.out = readAll(fileno(p));
    int status = ::pclose(p);
    // A command ended by a signal reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

CliRun runCli(const std::vector<std::string>& args) {
    TempDir tmp;
    std::string cmd = shellQuote(PELLORIN_CLI_BINARY);
    for (const auto& a : args) cmd += " " + shellQuote(a);
    // popen captures only standard output, so standard error goes to a file in the temporary
    // folder; standard input is /dev/null, so the CLI cannot wait on a prompt.
    cmd += " 2>" + shellQuote((tmp / "stderr").string()) + " </dev/null";
    CliRun r = runShell(cmd);
    r.err = readText(tmp / "stderr");
    return r;
}

TempDir::TempDir() {
    std::random_device rd;
    // Tries up to 100 random names; create_directory returns false when the name already exists.
    for (int i = 0; i < 100; ++i) {
        fs::path p = fs::temp_directory_path() / ("pellorin-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
}

}  // namespace pellorin::test
