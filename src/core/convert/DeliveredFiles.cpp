/*
 * Keeps, for one run, the names its MP3 files must not take: the queued inputs and the MP3 files
 * made so far, each held in an Index keyed by where its name lies, plus the rows still being
 * converted. placeOf turns a path into a Place, asking each folder's file system at most once
 * whether it folds case and caching that answer. protectQueued is meant to run before any row
 * starts, and started and ended bracket each row so earlierNamesakePending can see it.
 */
#include "convert/DeliveredFiles.h"

#include "convert/Destination.h"
#include "platform/files/PathSeparator.h"

#include <QDir>
#include <QFileInfo>

namespace varomel {

DeliveredFiles::DeliveredFiles(DestinationRule destination, std::shared_ptr<DeliveryLedger> ledger)
    : m_destination(std::move(destination)), m_ledger(std::move(ledger)) {}

Result<QString> DeliveredFiles::destinationOf(int position, const QString& input,
                                              const QString& outputFolder) const {
    // Without a rule, the name comes from destinationFor on the output folder and the input.
    return m_destination ? m_destination(position, input, outputFolder)
                         : destinationFor(outputFolder, input);
}

bool DeliveredFiles::Place::operator==(const Place& other) const {
    if (folder != other.folder)
        return false;
    // Case is ignored only when the folder exists and either side folds case; a Place without a
    // folder holds the whole path and is compared exactly.
    const bool blind = folder && (foldsCase || other.foldsCase);
    return text.compare(other.text, blind ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

DeliveredFiles::Place DeliveredFiles::placeOf(const QString& path, bool askFileSystem) const {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const qsizetype cut = absolute.lastIndexOf(kSeparator);
    // A path with its only separator at the front (cut 0) gets the root as its folder;
    // "/music/Intro.mp3" gives folder "/music" and name "Intro.mp3".
    const QString folder = cut <= 0 ? QString(kSeparator) : absolute.left(cut);
    const std::optional<FolderIdentity> identity = identityOf(folder);
    if (!identity)
        return {std::nullopt, absolute, false};
    auto known = m_foldsCase.find(*identity);
    // An uncached folder is probed only when asked; until some later call probes it, it counts as
    // case-sensitive.
    if (known == m_foldsCase.end() && askFileSystem)
        known = m_foldsCase.emplace(*identity, folderFoldsCase(folder)).first;
    return {identity, absolute.mid(cut + 1), known != m_foldsCase.end() && known->second};
}

std::optional<QString> DeliveredFiles::Index::find(const Place& place, const QString& path) const {
    if (const auto folder = byFolder.find(place.folder); folder != byFolder.end()) {
        for (const Entry& entry : folder->second)
            if (entry.place == place)
                return entry.input;
    }
    // When no name matches, the file is looked up by its own identity, so another path to the same
    // existing file is still found.
    if (const std::optional<FolderIdentity> file = fileIdentityOf(path)) {
        if (const auto same = byIdentity.find(*file); same != byIdentity.end())
            return same->second;
    }
    return std::nullopt;
}

void DeliveredFiles::Index::add(const Place& place, const QString& path, const QString& input) {
    byFolder[place.folder].append({place, input});
    if (const std::optional<FolderIdentity> file = fileIdentityOf(path))
        byIdentity.emplace(*file, input);
}

void DeliveredFiles::protectQueued(const QStringList& inputs) {
    // Each input is both key and value, and its folder is not probed.
    for (const QString& input : inputs)
        m_queued.add(placeOf(input, false), input, input);
}

std::optional<QString> DeliveredFiles::queuedFileAt(const QString& destination,
                                                    const QString& input) const {
    const std::optional<QString> queued = m_queued.find(placeOf(destination), destination);
    // The row's own input does not count, so a destination that is that input gives nullopt.
    return queued == input ? std::nullopt : queued;
}

std::optional<QString> DeliveredFiles::madeFrom(const QString& destination) const {
    return m_made.find(placeOf(destination), destination);
}

void DeliveredFiles::add(const QString& destination, const QString& input) {
    m_made.add(placeOf(destination), destination, input);
}

void DeliveredFiles::started(int position, const QString& input) {
    m_pending.insert(position, input);
}

void DeliveredFiles::ended(int position) {
    m_pending.remove(position);
}

bool DeliveredFiles::earlierNamesakePending(int position, const QString& destination,
                                            const QString& outputFolder) const {
    const Place mine = placeOf(destination);
    // m_pending is ordered by position, so the loop stops at the first row not before this one;
    // each earlier row's destination is worked out again for the current output folder, and one
    // that fails is skipped.
    for (auto row = m_pending.cbegin(); row != m_pending.cend() && row.key() < position; ++row) {
        const Result<QString> theirs = destinationOf(row.key(), row.value(), outputFolder);
        if (theirs && placeOf(*theirs) == mine)
            return true;
    }
    return false;
}

} // namespace varomel
