/*
 * Lists installed printers through Qt and keeps one process-wide current printer. queryMutex
 * serializes every call into the printer plugin. The recursive selectionMutex guards the
 * current-printer slot and may be held while queryMutex is taken, never the reverse. The slot is
 * filled from the system default on first read.
 */
#include "platform/printing/Printers.h"

#include <QPrinterInfo>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

namespace platform::printing {

namespace {

// Recursive, so a job run under the lock may select again (a template naming its own printer).
std::recursive_mutex& selectionMutex() {
    static std::recursive_mutex m;
    return m;
}

// Once filled, the slot stays engaged even when it holds an empty name, so a machine without a
// default printer is not asked again.
std::optional<std::string>& currentSlot() {
    static std::optional<std::string> current;
    return current;
}

// The platform's printer plugin is a process-wide object; keep its queries one at a time.
std::mutex& queryMutex() {
    static std::mutex m;
    return m;
}

// The caller holds selectionMutex.
std::string currentLocked() {
    auto& slot = currentSlot();
    if (!slot) slot = systemDefaultPrinter();
    return *slot;
}

}  // namespace

std::vector<std::string> installedPrinters() {
    QStringList names;
    {
        std::lock_guard lock(queryMutex());
        names = QPrinterInfo::availablePrinterNames();
    }
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const QString& n : names) out.push_back(n.toStdString());
    return out;
}

std::string systemDefaultPrinter() {
    std::lock_guard lock(queryMutex());
    return QPrinterInfo::defaultPrinterName().toStdString();
}

bool isInstalled(const std::string& name) {
    if (name.empty()) return false;
    for (const std::string& n : installedPrinters())
        if (n == name) return true;
    return false;
}

std::string findInstalled(const std::string& name) {
    if (name.empty()) return {};
    const QString wanted = QString::fromStdString(name);
    for (const std::string& n : installedPrinters())
        if (QString::fromStdString(n).compare(wanted, Qt::CaseInsensitive) == 0) return n;
    return {};
}

std::string currentPrinter() {
    std::lock_guard lock(selectionMutex());
    return currentLocked();
}

// The lookup runs before the selection lock is taken; an unknown name leaves the slot as it was.
bool selectPrinter(const std::string& name) {
    const std::string found = findInstalled(name);
    if (found.empty()) return false;
    std::lock_guard lock(selectionMutex());
    currentSlot() = found;
    return true;
}

void withSelectedPrinter(const std::string& name,
                         const std::function<void(const std::string& printer)>& job) {
    // The lock is held through the whole job, so selections on other threads wait. A name that
    // does not select is ignored, and the job gets the printer already current.
    std::lock_guard lock(selectionMutex());
    if (!name.empty()) selectPrinter(name);
    job(currentLocked());
}

void resetCurrentPrinter() {
    std::lock_guard lock(selectionMutex());
    currentSlot() = systemDefaultPrinter();
}

}  // namespace platform::printing
