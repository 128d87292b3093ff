#pragma once

#include "convert/FileTransfer.h"
#include "platform/Failure.h"

#include <QString>

namespace varomel {

// How a delivery through a ledger ended.
enum class Delivery {
    Made,         // the MP3 has its name
    AlreadyThere, // a file took the name while the input was converted; it stays
};

// What the converter makes of a row's input.
enum class Making {
    Mp3,     // its MP3: the audio encoded, the tags copied
    NewTags, // the MP3 made of the same audio before, with the input's tags written anew: its
             // audio stays byte for byte
};

// What a batch that keeps a record of its output puts in charge of every delivery: it knows
// each row's MP3 from its plan, decides at the moment of writing whether the name may be
// taken, writes it, and records it. Without one, a run names and checks each MP3 itself
// (DeliveredFiles).
class DeliveryLedger {
public:
    virtual ~DeliveryLedger() = default;
    // Row `position` is about to be read for converting: the source as it is now is what its
    // MP3 is made from. False when it is not to be converted after all (another batch on the
    // same output folder converts it, or has just made its MP3); a failure names why it cannot
    // be.
    virtual Result<bool> staging(int position, const QString& input) = 0;
    // Row `position`'s input has been staged as `staged`, the copy the converter reads. When
    // its audio is the audio an MP3 delivered before was made from, and only its tags changed,
    // that MP3 is copied to `earlierMp3` for the converter to write the new tags to. A failure
    // names the user's files and why the row cannot be converted.
    virtual Result<Making> staged(int position, const QString& staged,
                                  const QString& earlierMp3) = 0;
    // Delivers `made`, the converter's MP3 of row `position`, synced now or when the run ends
    // as `sync` says; a failure names the input and the MP3.
    virtual Result<Delivery> deliver(int position, const QString& input, const QString& made,
                                     FileSync sync) = 0;
};

} // namespace varomel
