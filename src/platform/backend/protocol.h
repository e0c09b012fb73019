#pragma once
// The wire protocol shared by the back-end server and its client: routes, header names,
// the error texts the game compares exactly, and the machine codes of error replies.
//
// Every error reply is `{"error": message, "code": machine_code}`. The messages below
// are part of the protocol: the game reacts to them word for word.

#include <string_view>

namespace cagebreak::protocol {

// Routes. `{id}` is a player id as returned by login; `{title}` a title identifier.
inline constexpr std::string_view kLoginPath = "/v1/login";
inline constexpr std::string_view kDisplayNamePath = "/v1/me/display-name";
inline constexpr std::string_view kPlayersPrefix = "/v1/players/";
inline constexpr std::string_view kProfileSuffix = "/profile";
inline constexpr std::string_view kDataSuffix = "/data";
inline constexpr std::string_view kTitleDataPath = "/v1/title/data";
inline constexpr std::string_view kTimePath = "/v1/time";
inline constexpr std::string_view kAdminTitlesPrefix = "/v1/admin/titles/";
inline constexpr std::string_view kHealthPath = "/health";
inline constexpr std::string_view kMetricsPath = "/metrics";

inline constexpr std::string_view kAdminKeyHeader = "X-Admin-Key";

// The title a client uses when none is configured.
inline constexpr std::string_view kDefaultTitleId = "default";
// The shared development account's custom identifier. The game signs in with it only
// when a developer asks for it explicitly; a server may refuse it by configuration.
inline constexpr std::string_view kDevelopmentCustomId = "DEV01";

// Messages compared exactly by the game.
inline constexpr std::string_view kUserNotFound = "User not found";
inline constexpr std::string_view kNameNotAvailable = "Name not available";

// Machine codes of error replies.
namespace code {
inline constexpr std::string_view kBadRequest = "bad_request";
inline constexpr std::string_view kInvalidJson = "invalid_json";
inline constexpr std::string_view kInvalidTitleId = "invalid_title_id";
inline constexpr std::string_view kInvalidCustomId = "invalid_custom_id";
inline constexpr std::string_view kInvalidDisplayName = "invalid_display_name";
inline constexpr std::string_view kInvalidKey = "invalid_key";
inline constexpr std::string_view kInvalidValue = "invalid_value";
inline constexpr std::string_view kTooManyKeys = "too_many_keys";
inline constexpr std::string_view kUserNotFound = "user_not_found";
inline constexpr std::string_view kNameNotAvailable = "name_not_available";
inline constexpr std::string_view kDevAccountRefused = "dev_account_refused";
inline constexpr std::string_view kUnauthorized = "unauthorized";
inline constexpr std::string_view kSessionExpired = "session_expired";
inline constexpr std::string_view kForbidden = "forbidden";
inline constexpr std::string_view kNotFound = "not_found";
inline constexpr std::string_view kMethodNotAllowed = "method_not_allowed";
inline constexpr std::string_view kPayloadTooLarge = "payload_too_large";
inline constexpr std::string_view kRateLimited = "rate_limited";
inline constexpr std::string_view kAdminDisabled = "admin_disabled";
inline constexpr std::string_view kInternal = "internal";
inline constexpr std::string_view kUnavailable = "unavailable";
} // namespace code

} // namespace cagebreak::protocol
