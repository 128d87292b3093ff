#pragma once

#include "fieldmap.h"
#include "oggtags.h"

#include <string>
#include <taglib/tstringlist.h>
#include <vector>

namespace varomel::tags {

// The values of one field name, in file order, with the row of the mapping table it goes
// by (nullptr: a TXXX frame of its own name).
struct FieldGroup {
    std::string name;
    TagLib::StringList values;
    const FieldMapping* mapping = nullptr;
};

// A file's fields as both ID3 versions write them: grouped by name in the order the names
// first appear; TRACKTOTAL and DISCTOTAL folded into the first value of their number as
// "n/total"; Opus loudness (R128_*_GAIN) as ReplayGain where the file has none; each group
// with its mapping. Credits and musicians are gathered apart, as role and name pairs.
struct TagFields {
    std::vector<FieldGroup> groups; // without the credits and musicians
    TagLib::StringList credits;     // role, name, role, name, ... (TIPL)
    TagLib::StringList musicians;   // instrument, name, ... (TMCL)
    TagLib::ByteVector language;    // for COMM and USLT: the file's LANGUAGE, or "eng"
    std::size_t creditsAt = 0;      // where among the groups the credits' frame goes
};

TagFields tagFields(const OggTags& tags);

} // namespace varomel::tags
