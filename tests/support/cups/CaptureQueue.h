#pragma once

// Reads back the jobs that the CUPS test queues (scripts/cups-test) keep as files.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport::cups {

inline const char* kCaptureRoot = "/var/spool/zelk-capture";

//! Output of a shell command (stdout), or nullopt when it could not run or failed.
inline std::optional<std::string> runCommand(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (rc != 0) return std::nullopt;
    return out;
}

//! True when a CUPS scheduler answers and the capture backend is installed.
inline bool schedulerReady() {
    auto out = runCommand("lpstat -r 2>/dev/null");
    return out && out->find("is running") != std::string::npos &&
           std::filesystem::exists("/usr/lib/cups/backend/capture");
}

//! A token to put in a job title so a test finds its own job among others.
inline std::string uniqueToken(const std::string& prefix) {
    static thread_local std::mt19937_64 rng(std::random_device{}());
    return prefix + "-" + std::to_string(rng() % 1000000000000ULL);
}

struct CapturedJob {
    std::string queue;
    std::string dataPath;
    std::map<std::string, std::string> meta;  // title, copies, format, options...
    int copies() const { return std::stoi(meta.at("copies")); }
    const std::string& title() const { return meta.at("title"); }
    const std::string& format() const { return meta.at("format"); }
};

inline std::map<std::string, std::string> readMeta(const std::filesystem::path& p) {
    std::map<std::string, std::string> m;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

//! Jobs of every capture queue whose title contains `token`, waiting up to `timeout` for at
//! least `count` of them to arrive.
inline std::vector<CapturedJob> waitForJobs(
    const std::string& token, size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<CapturedJob> jobs;
    for (;;) {
        jobs.clear();
        std::error_code ec;
        for (const auto& q : fs::directory_iterator(kCaptureRoot, ec)) {
            if (!q.is_directory()) continue;
            for (const auto& f : fs::directory_iterator(q.path(), ec)) {
                if (f.path().extension() != ".meta") continue;
                auto meta = readMeta(f.path());
                if (meta["title"].find(token) == std::string::npos) continue;
                fs::path data = f.path();
                data.replace_extension(".data");
                jobs.push_back({q.path().filename().string(), data.string(), std::move(meta)});
            }
        }
        if (jobs.size() >= count || std::chrono::steady_clock::now() >= deadline) return jobs;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

//! The text of a captured PDF job, read by poppler's pdftotext with its layout kept.
inline std::string jobText(const CapturedJob& job) {
    auto out = runCommand("pdftotext -layout '" + job.dataPath + "' - 2>/dev/null");
    return out.value_or("");
}

//! pdfinfo's report of a captured PDF job (page size, pages...), empty when unreadable.
inline std::string jobInfo(const CapturedJob& job) {
    return runCommand("pdfinfo '" + job.dataPath + "' 2>/dev/null").value_or("");
}

//! Number of pages of a captured PDF job (pdfinfo), 0 when it cannot be read.
inline int jobPages(const CapturedJob& job) {
    const std::string info = jobInfo(job);
    auto at = info.find("Pages:");
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

//! Removes a job's files once a test has read it.
inline void removeJob(const CapturedJob& job) {
    std::error_code ec;
    std::filesystem::path data(job.dataPath);
    std::filesystem::remove(data, ec);
    data.replace_extension(".meta");
    std::filesystem::remove(data, ec);
}

}  // namespace testsupport::cups
