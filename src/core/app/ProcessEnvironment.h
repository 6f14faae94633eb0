// The environment of an installation run by this process: its folders from the process's
// environment variables and the file-backed secure store in its app folder. Shared by the
// front ends (desktop app, CLI). Any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "app/AppEnvironment.h"

namespace qm {

// Throws std::runtime_error when the environment names no profile or app-data folder.
AppEnvironment processEnvironment(boost::asio::any_io_executor coreLoop);

}  // namespace qm
