/*
 * Builds the installation's environment from the process's environment variables, and fails when
 * no secure-store file path can be derived from them.
 */
#include "app/ProcessEnvironment.h"

#include <stdexcept>

#include "platform/FileSecureStore.h"

namespace qm {

AppEnvironment processEnvironment(boost::asio::any_io_executor coreLoop) {
  Paths paths = Paths::fromEnvironment();
  auto storeFile = paths.secureStoreFile();
  // Without a store path nothing can start, so this throws.
  if (!storeFile) throw std::runtime_error("No app-data folder: set APPDATA, XDG_DATA_HOME or HOME.");
  return AppEnvironment{std::move(coreLoop), paths, std::make_shared<FileSecureStore>(*storeFile)};
}

}  // namespace qm
