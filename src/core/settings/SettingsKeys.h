// The secure-store keys of the application. Every persistent setting and local secret lives
// under one of these; nothing else is stored anywhere.
#pragma once

#include <string_view>

namespace qm::keys {

inline constexpr std::string_view kDeviceId = "device_id";
inline constexpr std::string_view kQuotaId = "quota_id";
inline constexpr std::string_view kVaultDatabaseKey = "vault_database_key";
inline constexpr std::string_view kMasterSecretPrefix = "master_secret_";
inline constexpr std::string_view kWarmupCheck = "warmup_check";
inline constexpr std::string_view kOfflineModeEnabled = "qm_offline_mode_enabled";
inline constexpr std::string_view kTorChoiceMade = "qm_tor_choice_made";
inline constexpr std::string_view kTorEnabled = "qm_tor_enabled";
inline constexpr std::string_view kPasslockEnabled = "qm_passlock_enabled";
inline constexpr std::string_view kPasslockSecret = "qm_passlock_v1";
inline constexpr std::string_view kPasslockPlusEnabled = "qm_passlock_plus_enabled";
inline constexpr std::string_view kPasslockPlusSecret = "qm_passlock_plus_v1";
inline constexpr std::string_view kSecureKeyboardEnabled = "qm_secure_keyboard_enabled";
inline constexpr std::string_view kHapticEnabled = "qm_haptic_enabled";
inline constexpr std::string_view kAppearanceId = "qm_appearance_id";
// The relay client's anonymous sign-in (tokens), so a restart does not sign in again.
inline constexpr std::string_view kRelaySession = "relay_session";

inline constexpr std::string_view kDefaultAppearance = "default";

}  // namespace qm::keys
