// The ROOM argument of a command: a room's id, or its name when exactly one room has it. Used
// from the CLI's main thread.
#pragma once

#include <string>

#include "CommandContext.h"
#include "vault/Room.h"

namespace qm::cli {

// Throws CliError "unknown_room" when nothing matches, "ambiguous_room" when several rooms
// carry the name.
Room resolveRoom(CommandContext& context, const std::string& argument);

}  // namespace qm::cli
