/*
 * Tests Paths::fromEnvironment, which takes a getenv-like function and a Windows flag and derives
 * the vault file and an optional app folder. A table of environments shows which variables win.
 * USERPROFILE is preferred over HOME for the vault. APPDATA or XDG_DATA_HOME gives the app folder
 * when set, otherwise HOME/.local/share. An empty HOME counts as unset, and on Windows with
 * nothing set the vault falls back to a C: root.
 */
#include "platform/Paths.h"

#include <map>

#include <gtest/gtest.h>

namespace qm {
namespace {

// The map is captured by value, so the returned function stays valid after the caller's map is
// gone; a name not in the map gives nullopt.
Paths::Getenv envOf(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(PathsTest, FoldersFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    bool windows;
    std::string vaultFile;
    std::optional<std::string> appFolder;
  };
  const Case cases[] = {
      {{{"HOME", "/home/a"}}, false, "/home/a/.quillmere/quillmere_vault.db", "/home/a/.local/share/Quillmere"},
      {{{"HOME", "/home/a"}, {"USERPROFILE", "/p"}, {"APPDATA", "/ad"}},
       false,
       "/p/.quillmere/quillmere_vault.db",
       "/ad/Quillmere"},
      {{{"HOME", "/home/a"}, {"XDG_DATA_HOME", "/xdg"}}, false, "/home/a/.quillmere/quillmere_vault.db", "/xdg/Quillmere"},
      {{{"USERPROFILE", "/p"}}, false, "/p/.quillmere/quillmere_vault.db", std::nullopt},
      {{{"USERPROFILE", "/p"}, {"HOME", ""}}, false, "/p/.quillmere/quillmere_vault.db", std::nullopt},
      {{{"USERPROFILE", "U"}, {"APPDATA", "A"}}, true, "U/.quillmere/quillmere_vault.db", "A/Quillmere"},
      {{}, true, "C:/.quillmere/quillmere_vault.db", std::nullopt},
  };
  for (const auto& c : cases) {
    const Paths paths = Paths::fromEnvironment(envOf(c.env), c.windows);
    EXPECT_EQ(paths.vaultFile().generic_string(), c.vaultFile);
    const auto app = paths.appFolder();
    // Generic strings keep forward slashes on every platform, and an absent folder on both sides
    // compares equal.
    EXPECT_EQ(app ? std::optional(app->generic_string()) : std::nullopt, c.appFolder) << c.vaultFile;
  }
}

TEST(PathsTest, NoProfileFolderIsAnErrorNotTheWorkingFolder) {
  // With neither HOME nor USERPROFILE usable, including an empty HOME, it throws instead of
  // building a relative path.
  EXPECT_THROW(Paths::fromEnvironment(envOf({}), false), std::runtime_error);
  EXPECT_THROW(Paths::fromEnvironment(envOf({{"HOME", ""}}), false), std::runtime_error);
}

}  // namespace
}  // namespace qm
