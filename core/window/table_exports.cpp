/*
 * Writes the state's ratio table, as savetext renders it, to a file through savefile.
 */
#include "table_exports.h"

namespace belvik {

Status savet(const AnalysisState& state, const std::string& fil, std::optional<FileIdentity> recording,
             const BlockWriter& writer)
{
    return savefile(fil, savetext(state), recording, writer);
}

}  // namespace belvik
