#pragma once

#include "sync/OutputPlan.h"

#include <optional>
#include <QHash>

namespace varomel {

// --update's judgement of one planned file whose name is settled: the MP3 at its name (`mp3`,
// none when there is none) is up to date, changed by a person, to be made again, or to get
// new tags only; a source whose tags renamed its MP3 takes the one made before along.
class UpdateJudge {
public:
    UpdateJudge(const BatchOptions& options, const PlanContext& context);
    void judge(PlannedFile& file, const std::optional<FileStamp>& mp3) const;

private:
    void planMove(PlannedFile& file) const;
    const RecordEntry* recordedElsewhere(const PlannedFile& file) const;
    bool onlyTagsChanged(const RecordEntry& entry, const PlannedFile& file) const;
    bool sourceAndSettingsAsRecorded(const RecordEntry& entry, const PlannedFile& file) const;

    const BatchOptions& m_options;
    const PlanContext& m_context;
    // The record's delivered MP3 files by their sources' places, once a move is looked for.
    mutable std::optional<QHash<QString, const RecordEntry*>> m_recordedSources;
};

} // namespace varomel
