#pragma once

#include "convert/DeliveryLedger.h"
#include "convert/Destination.h"
#include "platform/files/DirectoryListing.h"

#include <map>
#include <memory>
#include <optional>
#include <QMap>
#include <QString>
#include <QStringList>

namespace varomel {

// The files a run must not replace: the MP3 files it has made, each with the input it was
// made from, so that a second input of the same name does not replace the first one's MP3,
// and the files queued in the run. Whether two names name one file is the output folder's
// file system's answer: a case-blind one (FAT, exFAT: the usual player, card or stick) takes
// "Intro.mp3" and "intro.mp3" for one name. Shared by every file of a run. With several jobs
// a later row can finish first; it then waits for the earlier namesakes still being
// converted, so that the row queued first keeps the name whatever the timing.
class DeliveredFiles {
public:
    explicit DeliveredFiles(DestinationRule destination = {},
                            std::shared_ptr<DeliveryLedger> ledger = {});

    // The batch's ledger, which then names, checks and records every delivery; null otherwise.
    DeliveryLedger* ledger() const { return m_ledger.get(); }

    // Where row `position`'s MP3 goes, by the run's rule.
    Result<QString> destinationOf(int position, const QString& input,
                                  const QString& outputFolder) const;

    // The files queued in the run: no MP3 of the run replaces one of them.
    void protectQueued(const QStringList& inputs);
    // The queued file other than `input` that saving as `destination` would replace, if any.
    std::optional<QString> queuedFileAt(const QString& destination, const QString& input) const;

    // The input whose MP3 was saved as `destination` in this run, if any.
    std::optional<QString> madeFrom(const QString& destination) const;
    void add(const QString& destination, const QString& input);

    // Row `position` of the queue is being converted from `input` until it has ended.
    void started(int position, const QString& input);
    void ended(int position);
    // Whether a row queued before `position` whose MP3 would also be `destination` in
    // `outputFolder` is still being converted.
    bool earlierNamesakePending(int position, const QString& destination,
                                const QString& outputFolder) const;

private:
    // Where a name lies: its folder (by identity when the folder exists, otherwise by its
    // cleaned absolute path) and the name as the folder's file system compares it.
    struct Place {
        std::optional<FolderIdentity> folder;
        QString text; // the name in an existing folder, otherwise the whole cleaned path
        bool foldsCase = false;
        bool operator==(const Place& other) const;
    };
    struct Entry {
        Place place;
        QString input;
    };
    // Files by where their names lie (grouped by folder) and by their own identity.
    struct Index {
        std::map<std::optional<FolderIdentity>, QList<Entry>> byFolder;
        std::map<FolderIdentity, QString> byIdentity;
        std::optional<QString> find(const Place& place, const QString& path) const;
        void add(const Place& place, const QString& path, const QString& input);
    };

    // Asking the file system whether the folder folds case makes a file there, which an
    // input's folder is spared: the output folder's answer decides where both lie together.
    Place placeOf(const QString& path, bool askFileSystem = true) const;

    DestinationRule m_destination;
    std::shared_ptr<DeliveryLedger> m_ledger;
    Index m_made;
    Index m_queued;
    QMap<int, QString> m_pending; // position -> input
    mutable std::map<FolderIdentity, bool> m_foldsCase;
};

} // namespace varomel
