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
    // Delivers `made`, the converter's MP3 of row `position`, synced now or when the run ends
    // as `sync` says; a failure names the input and the MP3.
    virtual Result<Delivery> deliver(int position, const QString& input, const QString& made,
                                     FileSync sync) = 0;
};

} // namespace varomel
