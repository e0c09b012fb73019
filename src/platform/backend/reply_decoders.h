#pragma once
// What the client reads from the back-end's answers: decoders of the reply bodies, apart
// from the transport so they can be exercised on any bytes. A decoder returns none when
// the body lacks what its call needs (the call then fails as unreadable); one that meets
// a field of an unexpected type may throw nlohmann::json::exception, which the caller
// treats the same way.

#include "platform/backend/backend_client.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace cagebreak::backend {

// An optional field of `body` that must have the type of `fallback` when present: the
// fallback when absent, none when present with another type (the answer is unreadable).
template <class T> std::optional<T> OptionalField(const nlohmann::json& body, const char* key, T fallback) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    auto it = body.find(key);
    if (it == body.end()) {
        return fallback;
    }
    bool fits = false;
    if constexpr (std::is_same_v<T, bool>) {
        fits = it->is_boolean();
    } else {
        fits = it->is_number_integer();
    }
    return fits ? std::optional<T>(it->get<T>()) : std::nullopt;
}

std::optional<Profile> DecodeProfile(const nlohmann::json& body);
// A "data" object of key to text: the title's data, or the player's beside its version.
std::optional<KeyValues> DecodeData(const nlohmann::json& body);
std::optional<PlayerData> DecodePlayerData(const nlohmann::json& body);
std::optional<ServerTime> DecodeServerTime(const nlohmann::json& body);

// The error shape {"error": message, "code": machine_code} of a refusal. Never throws:
// a field that is missing or not a text reads as "", whatever else the body holds.
struct ErrorReply {
    std::string message;
    std::string code;
};
ErrorReply DecodeErrorReply(std::string_view body);

} // namespace cagebreak::backend
